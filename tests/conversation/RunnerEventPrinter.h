/*
 * Makes failed GoogleTest expectations readable: the library finds these PrintTo overloads through
 * the type of the value it has to show. They are inline so that several test sources can include
 * them.
 */
#pragma once

#include "ChatRunner.h"
#include "ChatRunnerEvent.h"

#include <QString>

#include <ostream>

// Lets GoogleTest show a runner event as its case and payload, and an outcome as its kind and
// sentence.
inline void PrintTo(const ChatRunnerEvent& event, std::ostream* out) {
    using Event = ChatRunnerEvent;
    // Stays empty for an event that matches none of the six cases. A progress title needs a model
    // name, which the event doesn't carry, so a placeholder is passed.
    QString text;
    if (const auto* e = event.as<Event::Session>())
        text = QStringLiteral("session(%1)").arg(e->id);
    else if (const auto* e = event.as<Event::Assistant>())
        text = QStringLiteral("assistant(%1)").arg(e->text);
    else if (const auto* e = event.as<Event::AssistantDelta>())
        text = QStringLiteral("assistantDelta(%1, %2)").arg(e->item, e->delta);
    else if (const auto* e = event.as<Event::AssistantCompleted>())
        text = QStringLiteral("assistantCompleted(%1, %2)").arg(e->item, e->text);
    else if (const auto* e = event.as<Event::Activity>())
        text = QStringLiteral("activity(%1)").arg(e->text);
    else if (const auto* e = event.as<Event::Progress>())
        text = QStringLiteral("progress(%1)").arg(e->progress.title(QStringLiteral("<model>")));
    *out << text.toStdString();
}

inline void PrintTo(const ChatRunner::Outcome& outcome, std::ostream* out) {
    using Kind = ChatRunner::Outcome::Kind;
    // Without a default branch, a kind not listed prints nothing. The error is read only for a
    // failed outcome.
    switch (outcome.kind) {
    case Kind::completed:
        *out << "completed";
        break;
    case Kind::stopped:
        *out << "stopped";
        break;
    case Kind::failed:
        *out << "failed(" << outcome.error.message.toStdString() << ')';
        break;
    }
}
