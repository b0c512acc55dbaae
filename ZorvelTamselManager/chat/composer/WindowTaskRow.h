#pragma once

#include "RunningApplication.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class AppTargets;
class ChatView;
class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;

// The composer's window-task rows while a tool is set: "@电脑" or "@浏览器", the menu of the
// application to work on, the permission to act, the button that ends the task, and the line
// under them about what each send reads. The menu is listed afresh each time it opens, so an
// application started meanwhile is there; a chosen application that quits is cleared.
class WindowTaskRow : public QWidget {
    Q_OBJECT
public:
    using Liveness = std::function<bool(const RunningApplication&)>;

    explicit WindowTaskRow(ChatView& view, QWidget* parent = nullptr);

    // Where the running applications come from; none lists no application.
    void setTargets(const AppTargets* targets) { m_targets = targets; }
    // Whether an application still runs; by default its process still runs the same program.
    void setLiveness(Liveness alive) { m_alive = std::move(alive); }
    static bool processRuns(const RunningApplication& app);

    QToolButton* targetMenu() const { return m_target; }
    QCheckBox* allowActions() const { return m_allow; }
    QToolButton* removeButton() const { return m_remove; }
    // The menu's entries as they would be listed now.
    QStringList targetTitles() const;

public slots:
    void sync();
    // Clears the chosen application when it no longer runs; counts a change of the list.
    void checkTarget();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillMenu();

    ChatView& m_view;
    const AppTargets* m_targets = nullptr;
    Liveness m_alive;
    QLabel* m_symbol;
    QLabel* m_name;
    QToolButton* m_target;
    QMenu* m_menu;
    QCheckBox* m_allow;
    QToolButton* m_remove;
    QTimer m_watch;
};
