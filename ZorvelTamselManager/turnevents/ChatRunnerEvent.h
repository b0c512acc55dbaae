#pragma once

#include "ChatProgress.h"

#include <QMetaType>
#include <QString>

#include <variant>

// What a runner (the agent task runner or the gateway client) reports to the conversation
// controller, delivered on the main thread one at a time in the order produced. The runner class
// exposes this type as `ChatRunner::Event`.
struct ChatRunnerEvent {
    // The agent's own thread identifier, kept as the conversation's session.
    struct Session {
        QString id;
        bool operator==(const Session&) const = default;
    };
    // One complete reply.
    struct Assistant {
        QString text;
        bool operator==(const Assistant&) const = default;
    };
    // A fragment of the streamed reply of one item.
    struct AssistantDelta {
        QString item;
        QString delta;
        bool operator==(const AssistantDelta&) const = default;
    };
    // The final text of one streamed item.
    struct AssistantCompleted {
        QString item;
        QString text;
        bool operator==(const AssistantCompleted&) const = default;
    };
    // A short note of what the agent or a window task did.
    struct Activity {
        QString text;
        bool operator==(const Activity&) const = default;
    };
    struct Progress {
        ChatProgress progress;
        bool operator==(const Progress&) const = default;
    };

    using Value =
        std::variant<Session, Assistant, AssistantDelta, AssistantCompleted, Activity, Progress>;

    Value value;

    template <typename Case>
    requires std::is_constructible_v<Value, Case> ChatRunnerEvent(Case event)
        : value(std::move(event)) {}

    template <typename Case> const Case* as() const { return std::get_if<Case>(&value); }

    bool operator==(const ChatRunnerEvent&) const = default;
};

Q_DECLARE_METATYPE(ChatRunnerEvent)
