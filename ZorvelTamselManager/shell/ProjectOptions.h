#pragma once

#include "ModelControls.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The reasoning effort and context window a project task asks the agent for, stored per model.
struct ProjectOptions {
    std::optional<QString> effort;
    std::optional<qint64> window;

    // Drops every choice the model's catalog entry does not offer; without an entry, all of them.
    ProjectOptions validated(const std::optional<ModelControls>& controls) const;

    // The agent's "-c" overrides. An effort the application does not know is never passed on, so
    // a tampered preference cannot put arbitrary text on the agent's command line.
    QStringList arguments() const;

    QJsonObject toJson() const;
    // nullopt when a present key has the wrong type; unknown keys are ignored.
    static std::optional<ProjectOptions> fromJson(const QJsonValue& value);

    bool operator==(const ProjectOptions&) const = default;
};
