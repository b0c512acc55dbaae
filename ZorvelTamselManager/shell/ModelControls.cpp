#include "ModelControls.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

const QStringList ModelControls::knownEfforts = {QStringLiteral("none"), QStringLiteral("minimal"),
                                                 QStringLiteral("low"),  QStringLiteral("medium"),
                                                 QStringLiteral("high"), QStringLiteral("xhigh"),
                                                 QStringLiteral("max"),  QStringLiteral("ultra")};

const QList<qint64> ModelControls::windowSteps = {32000, 64000, 128000, 272000, 500000};

QStringList ModelControls::efforts() const {
    QStringList result;
    for (const Level& level : supported_reasoning_levels.value_or(QList<Level>{})) {
        if (knownEfforts.contains(level.effort))
            result.append(level.effort);
    }
    return result;
}

QList<qint64> ModelControls::windows() const {
    const qint64 limit = max_context_window ? *max_context_window : context_window.value_or(0);
    if (limit < 1)
        return {};
    QList<qint64> candidates = windowSteps;
    candidates.append(context_window.value_or(0));
    candidates.append(limit);
    QList<qint64> result;
    for (qint64 candidate : candidates) {
        if (candidate >= 1 && candidate <= limit && !result.contains(candidate))
            result.append(candidate);
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<qint64> JsonValues::integer(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

namespace {

// A key that is absent or null is "not given"; any other value must have the expected type.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, const QString& key, std::optional<T>& out, Read read) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    out = read(value);
    return out.has_value();
}

std::optional<QString> textValue(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<ModelControls> ModelControls::fromJson(const QJsonObject& object) {
    ModelControls controls;
    const std::optional<QString> slug = textValue(object.value(QStringLiteral("slug")));
    if (!slug)
        return std::nullopt;
    controls.slug = *slug;

    const QJsonValue levels = object.value(QStringLiteral("supported_reasoning_levels"));
    if (!levels.isUndefined() && !levels.isNull()) {
        if (!levels.isArray())
            return std::nullopt;
        QList<Level> parsed;
        for (const QJsonValue& level : levels.toArray()) {
            const std::optional<QString> effort =
                level.isObject() ? textValue(level.toObject().value(QStringLiteral("effort")))
                                 : std::nullopt;
            if (!effort)
                return std::nullopt;
            parsed.append(Level{*effort});
        }
        controls.supported_reasoning_levels = parsed;
    }
    if (!readOptional(object, QStringLiteral("default_reasoning_level"),
                      controls.default_reasoning_level, textValue) ||
        !readOptional(object, QStringLiteral("context_window"), controls.context_window,
                      JsonValues::integer) ||
        !readOptional(object, QStringLiteral("max_context_window"), controls.max_context_window,
                      JsonValues::integer))
        return std::nullopt;
    return controls;
}
