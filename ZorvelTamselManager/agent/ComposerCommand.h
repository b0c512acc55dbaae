#pragma once

#include <QList>
#include <QString>

#include <optional>

// One slash command of the agent's terminal interface, as the composer offers it. The manager
// never runs these itself: a draft that starts with one goes to the native session, where the
// CLI runs it.
struct ComposerCommand {
    QString id;     // "/" followed by the command name
    QString detail; // what the command does, in a few Chinese words

    bool operator==(const ComposerCommand&) const = default;

    // Every command, in the order the menu lists them.
    static const QList<ComposerCommand>& all();

    // The command being typed: the whole text in lower case when it is "/" followed only by
    // ASCII letters, digits and "-"; none for anything else (an empty text, a blank, "_", a
    // second "/", any non-ASCII character).
    static std::optional<QString> query(const QString& text);

    // The commands whose id begins with `query`, in table order.
    static QList<ComposerCommand> matching(const QString& query);
};
