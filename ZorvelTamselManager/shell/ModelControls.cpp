/*
 * Turns one catalog entry into the choices a model allows. fromJson() reads the raw entry and
 * keeps absent values as empty optionals; efforts() and windows() later filter those values
 * against the two fixed lists, so the stored entry itself stays unfiltered.
 */
#include "ModelControls.h"

#include "JsonValues.h"

#include <QJsonArray>

#include <algorithm>

const QStringList ModelControls::knownEfforts = {QStringLiteral("none"), QStringLiteral("minimal"),
                                                 QStringLiteral("low"),  QStringLiteral("medium"),
                                                 QStringLiteral("high"), QStringLiteral("xhigh"),
                                                 QStringLiteral("max"),  QStringLiteral("ultra")};

const QList<qint64> ModelControls::windowSteps = {32000, 64000, 128000, 272000, 500000};

// Keeps the catalog's order, not that of knownEfforts, and silently leaves out unknown names; an
// entry without levels gives an empty list.
QStringList ModelControls::efforts() const {
    QStringList result;
    for (const Level& level : supported_reasoning_levels.value_or(QList<Level>{})) {
        if (knownEfforts.contains(level.effort))
            result.append(level.effort);
    }
    return result;
}

QList<qint64> ModelControls::windows() const {
    // A stated maximum wins over context_window even when it is smaller. With context_window
    // 200000 and a maximum of 272000 the result is 32000, 64000, 128000, 200000, 272000; 500000
    // exceeds the limit and the second 272000 is a duplicate.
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

std::optional<ModelControls> ModelControls::fromJson(const QJsonObject& object) {
    ModelControls controls;
    const std::optional<QString> slug = JsonValues::text(object.value(QStringLiteral("slug")));
    if (!slug)
        return std::nullopt;
    controls.slug = *slug;

    const QJsonValue levels = object.value(QStringLiteral("supported_reasoning_levels"));
    // An absent or null list leaves the optional empty, while an empty array is stored as an empty
    // list; one malformed level rejects the entry.
    if (!levels.isUndefined() && !levels.isNull()) {
        if (!levels.isArray())
            return std::nullopt;
        QList<Level> parsed;
        for (const QJsonValue& level : levels.toArray()) {
            const std::optional<QString> effort =
                level.isObject()
                    ? JsonValues::text(level.toObject().value(QStringLiteral("effort")))
                    : std::nullopt;
            if (!effort)
                return std::nullopt;
            parsed.append(Level{*effort});
        }
        controls.supported_reasoning_levels = parsed;
    }
    if (!JsonValues::readOptional(object, QStringLiteral("default_reasoning_level"),
                                  controls.default_reasoning_level, JsonValues::text) ||
        !JsonValues::readOptional(object, QStringLiteral("context_window"), controls.context_window,
                                  JsonValues::integer) ||
        !JsonValues::readOptional(object, QStringLiteral("max_context_window"),
                                  controls.max_context_window, JsonValues::integer))
        return std::nullopt;
    return controls;
}
