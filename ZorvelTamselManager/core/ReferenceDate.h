#pragma once

#include <QDateTime>

#include <optional>

// Dates as the stored files keep them: seconds, with fraction, since 2001-01-01 00:00:00 UTC.
namespace ReferenceDate {

double seconds(const QDateTime& date);
// The date of a stored number; none when it is not finite or so far out that whole milliseconds
// no longer survive the double it came in (about 285,000 years either side).
std::optional<QDateTime> date(double seconds);

} // namespace ReferenceDate
