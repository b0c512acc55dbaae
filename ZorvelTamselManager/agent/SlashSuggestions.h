#pragma once

#include "ComposerCommand.h"

#include <QList>
#include <QString>

#include <functional>

// What the slash-command menu knows without drawing anything: the typed command, the commands
// it matches and the highlighted row, and what the menu's keys do. The menu never edits the
// draft; it reports a choice (always a command's id) and a close request (Escape only).
class SlashSuggestions {
public:
    SlashSuggestions(std::function<void(const QString&)> choose, std::function<void()> dismiss);

    QString query() const { return m_query; }
    // A new query while rows are shown highlights the first row again. While nothing matches the
    // old index is kept, so rows that come back may highlight none until a key clamps it.
    void setQuery(const QString& query);

    const QList<ComposerCommand>& matches() const { return m_matches; }
    int index() const { return m_index; }

    // A key pressed in the editor (a Qt::Key, without modifiers); true when the menu took it.
    bool handle(int key);

private:
    std::function<void(const QString&)> m_choose;
    std::function<void()> m_dismiss;
    QString m_query;
    QList<ComposerCommand> m_matches;
    int m_index = 0;
};
