#pragma once

#include "SlashSuggestions.h"

#include <QWidget>

class ComposerMenuRow;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The slash-command menu: the commands that begin with what was typed, one row each (at most
// five visible, more scroll), or "没有匹配的指令", and the key hint below. Keys reach it through
// the composer's key filter (`handle`); a click on a row chooses it like Return.
class SlashSuggestionsList : public QWidget {
    Q_OBJECT
public:
    SlashSuggestionsList(std::function<void(const QString&)> choose, std::function<void()> dismiss,
                         QWidget* parent = nullptr);

    // A menu shown anew: the query, with the first row highlighted.
    void restart(const QString& query);
    void setQuery(const QString& query);
    QString query() const { return m_menu.query(); }
    int index() const { return m_menu.index(); }
    QList<ComposerCommand> matches() const { return m_menu.matches(); }

    bool handle(int key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void highlight();

    std::function<void(const QString&)> m_choose;
    std::function<void()> m_dismiss;
    SlashSuggestions m_menu;
    QScrollArea* m_list;
    QVBoxLayout* m_rows;
    QList<ComposerMenuRow*> m_rowButtons;
    QLabel* m_none;
};
