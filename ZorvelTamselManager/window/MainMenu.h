#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QMainWindow;
class QMenu;
class QMenuBar;
class ManagerApp;

// The menu bar, described as data so that its shape can be checked without a window.
namespace MainMenu {

enum class Command {
    about,
    quit,
    undo,
    cut,
    copy,
    paste,
    selectAll,
    openAccount,
    refresh,
    minimize,
    zoom,
};

struct Item {
    QString menu;  // empty for the application menu
    QString title; // empty for a separator
    QKeySequence shortcut;
    Command command = Command::about;
    bool isSeparator() const { return title.isEmpty(); }
};

QString applicationMenuTitle();
const QList<Item>& table();

// Builds the window's menu bar from the table. The "窗口" menu lists the open windows after its
// own items each time it opens.
void configure(QMainWindow* window, ManagerApp* app);

} // namespace MainMenu
