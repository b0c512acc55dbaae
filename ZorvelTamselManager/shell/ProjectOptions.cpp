/*
 * Carries a task's two choices between storage, the model's catalog entry and the command line.
 * fromJson() checks types only, so validated() is what compares the choices with a model's limits;
 * arguments() checks the effort against the known names but does no range check on the window.
 */
#include "ProjectOptions.h"

#include "JsonValues.h"

ProjectOptions ProjectOptions::validated(const std::optional<ModelControls>& controls) const {
    ProjectOptions result;
    if (!controls)
        return result;
    if (effort && controls->efforts().contains(*effort))
        result.effort = effort;
    if (window && controls->windows().contains(*window))
        result.window = window;
    return result;
}

QStringList ProjectOptions::arguments() const {
    // Effort high and window 128000 give four elements: -c, model_reasoning_effort="high", -c,
    // model_context_window=128000. Each override follows its own -c.
    QStringList result;
    if (effort && ModelControls::knownEfforts.contains(*effort)) {
        result << QStringLiteral("-c")
               << QStringLiteral("model_reasoning_effort=\"%1\"").arg(*effort);
    }
    if (window) {
        result << QStringLiteral("-c") << QStringLiteral("model_context_window=%1").arg(*window);
    }
    return result;
}

QJsonObject ProjectOptions::toJson() const {
    QJsonObject object;
    if (effort)
        object.insert(QStringLiteral("effort"), *effort);
    // A double holds whole numbers exactly up to 2^53, far beyond the sizes in
    // ModelControls::windowSteps.
    if (window)
        object.insert(QStringLiteral("window"), double(*window));
    return object;
}

std::optional<ProjectOptions> ProjectOptions::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ProjectOptions options;
    const QJsonValue effort = object.value(QStringLiteral("effort"));
    if (!effort.isUndefined() && !effort.isNull()) {
        if (!effort.isString())
            return std::nullopt;
        options.effort = effort.toString();
    }
    const QJsonValue window = object.value(QStringLiteral("window"));
    if (!window.isUndefined() && !window.isNull()) {
        options.window = JsonValues::integer(window);
        if (!options.window)
            return std::nullopt;
    }
    return options;
}
