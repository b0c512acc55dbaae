#include "ReferenceDate.h"

#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 referenceEpochMs = 978'307'200'000;
// Beyond this a double no longer holds every whole millisecond.
constexpr double largestSeconds = 9.0e12;

} // namespace

double ReferenceDate::seconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

std::optional<QDateTime> ReferenceDate::date(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + std::llround(seconds * 1000.0),
                                          Qt::UTC);
}
