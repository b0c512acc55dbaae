#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <optional>

// Strict readers for JSON we decode by hand: a value of the wrong type is refused rather than
// silently converted, as QJsonValue's own accessors would do.
namespace JsonValues {

// JSON numbers are doubles; this accepts only whole numbers that a double holds exactly.
inline std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

inline std::optional<QString> text(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An optional key: absent or null is "not given" (true, `out` untouched); any other value must
// read, or the caller refuses the whole document.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, const QString& key, std::optional<T>& out, Read read) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    out = read(value);
    return out.has_value();
}

} // namespace JsonValues
