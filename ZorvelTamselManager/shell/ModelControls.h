#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One entry of the installed CLI's model catalog: which efforts and context windows a model takes.
struct ModelControls {
    struct Level {
        QString effort;
        bool operator==(const Level&) const = default;
    };

    QString slug;
    std::optional<QList<Level>> supported_reasoning_levels;
    std::optional<QString> default_reasoning_level;
    std::optional<qint64> context_window;
    std::optional<qint64> max_context_window;

    // The efforts the application knows how to pass to the agent, in this order.
    static const QStringList knownEfforts;
    static const QList<qint64> windowSteps;

    QStringList efforts() const;
    QList<qint64> windows() const;

    // Decodes one catalog entry; nullopt when a required key is missing or a value has the wrong
    // type, which fails the whole catalog.
    static std::optional<ModelControls> fromJson(const QJsonObject& object);

    bool operator==(const ModelControls&) const = default;
};
