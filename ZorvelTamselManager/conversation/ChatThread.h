#pragma once

#include "ChatEntry.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One conversation as the controller keeps it and as the history file stores it.
struct ChatThread {
    QUuid id;
    QString title;
    QUrl project; // file URL of the project folder
    QString model;
    std::optional<QString> session; // the agent's own thread identifier, once it reported one
    QList<ChatEntry> messages;      // oldest first
    std::optional<bool> isQuick;
    std::optional<QDateTime> archivedAt; // UTC, millisecond precision
    std::optional<QList<QUuid>> quickContext;

    bool quick() const { return isQuick.value_or(false); }
    bool archived() const { return archivedAt.has_value(); }

    bool operator==(const ChatThread&) const = default;
};

Q_DECLARE_METATYPE(ChatThread)
