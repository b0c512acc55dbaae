/*
 * Turns a table of items into a menu bar and carries out the chosen commands. configure makes one
 * menu for each menu name in the table and connects its actions to perform, which acts on the
 * application, a window or the widget with the focus. Each time the "窗口" menu opens, listWindows
 * replaces the entries after its fixed items.
 */
#include "MainMenu.h"

#include "ManagerApp.h"
#include "Sheets.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace MainMenu {

QString applicationMenuTitle() {
    return QStringLiteral("Zorvel Tamsel 管理器");
}

// The order of the rows is the order of the menus and of the items in them. A row with an empty
// title becomes a separator, and its command is never run. The list is built on the first call and
// shared afterwards, so the reference stays valid.
const QList<Item>& table() {
    // clang-format off
    static const QList<Item> items = {
        {QString(), QStringLiteral("关于 Zorvel Tamsel 管理器"), {}, Command::about},
        {QString(), QString(), {}, Command::about},
        {QString(), QStringLiteral("退出 Zorvel Tamsel 管理器"), QKeySequence(Qt::CTRL | Qt::Key_Q),
         Command::quit},
        {QStringLiteral("编辑"), QStringLiteral("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z),
         Command::undo},
        {QStringLiteral("编辑"), QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X),
         Command::cut},
        {QStringLiteral("编辑"), QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C),
         Command::copy},
        {QStringLiteral("编辑"), QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V),
         Command::paste},
        {QStringLiteral("编辑"), QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A),
         Command::selectAll},
        {QStringLiteral("账号"), QStringLiteral("账号中心"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
         Command::openAccount},
        {QStringLiteral("账号"), QStringLiteral("刷新余额与应用"),
         QKeySequence(Qt::CTRL | Qt::Key_R), Command::refresh},
        {QStringLiteral("窗口"), QStringLiteral("最小化"), QKeySequence(Qt::CTRL | Qt::Key_M),
         Command::minimize},
        {QStringLiteral("窗口"), QStringLiteral("缩放"), {}, Command::zoom},
    };
    // clang-format on
    return items;
}

namespace {

// Edit commands go to whichever widget has the focus, as a responder chain would send them.
void sendToFocus(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    // indexOfMethod looks up a full signature such as "copy()", while invokeMethod takes the bare
    // name "copy". A focused widget without such a method is left alone.
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

void perform(Command command, QMainWindow* window, ManagerApp* app) {
    switch (command) {
    case Command::about: {
        // Qt's standard about box, but shown over the window rather than wherever Qt puts it.
        auto* box = new QMessageBox(window);
        // open() returns at once, so the box outlives this call and deletes itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setWindowTitle(QStringLiteral("关于 Zorvel Tamsel 管理器"));
        box->setText(
            QStringLiteral("Zorvel Tamsel 管理器 %1").arg(QApplication::applicationVersion()));
        box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        box->addButton(QMessageBox::Ok);
        centreOnWindow(box);
        box->open();
        break;
    }
    case Command::quit:
        // Closing sends the open windows their close events, on which ManagerApp saves the main
        // window's frame.
        QApplication::closeAllWindows();
        QApplication::quit();
        break;
    case Command::undo:
        sendToFocus("undo");
        break;
    case Command::cut:
        sendToFocus("cut");
        break;
    case Command::copy:
        sendToFocus("copy");
        break;
    case Command::paste:
        sendToFocus("paste");
        break;
    case Command::selectAll:
        sendToFocus("selectAll");
        break;
    case Command::openAccount:
        app->openAccount();
        break;
    case Command::refresh:
        app->refresh();
        break;
    case Command::minimize:
        // The active window may be a dialog rather than the main window, which is used only when
        // none of the application's windows is active.
        if (QWidget* active = QApplication::activeWindow())
            active->showMinimized();
        else
            window->showMinimized();
        break;
    case Command::zoom: {
        QWidget* target = QApplication::activeWindow() ? QApplication::activeWindow() : window;
        if (target->isMaximized())
            target->showNormal();
        else
            target->showMaximized();
        break;
    }
    }
}

// Qt reads a single & in an action's text as a shortcut mark: "R&D" has to become "R&&D" to be
// shown as "R&D".
QString escapedTitle(QString title) {
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// `fixedCount` is the number of actions the menu got from the table. Everything from that index
// on, separator included, was added by an earlier opening and is removed first. The loop runs over
// a copy of the action list, so removing entries does not shift the indexes.
void listWindows(QMenu* menu, int fixedCount) {
    const QList<QAction*> actions = menu->actions();
    for (int i = fixedCount; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        // removeAction only takes the action out of the menu; the object would otherwise live as
        // long as its parent.
        actions[i]->deleteLater();
    }
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible() && !widget->windowTitle().isEmpty() &&
            !qobject_cast<QMenu*>(widget))
            windows.append(widget);
    }
    // Returning here avoids a separator with nothing below it.
    if (windows.isEmpty())
        return;
    menu->addSeparator();
    for (QWidget* widget : windows) {
        QAction* action = menu->addAction(escapedTitle(widget->windowTitle()));
        action->setCheckable(true);
        action->setChecked(widget == QApplication::activeWindow());
        // With the window as context object the connection ends when the window is destroyed, so
        // an entry left in the menu cannot reach a deleted widget.
        QObject::connect(action, &QAction::triggered, widget, [widget] {
            widget->showNormal();
            widget->raise();
            widget->activateWindow();
        });
    }
}

} // namespace

void configure(QMainWindow* window, ManagerApp* app) {
    auto* bar = new QMenuBar(window);
    QHash<QString, QMenu*> menus;
    for (const Item& item : table()) {
        // A reference into the hash: a name seen for the first time inserts a null pointer, and
        // the assignment below stores the new menu under that name. Later rows with the same name
        // find it there.
        QMenu*& menu = menus[item.menu];
        if (!menu) {
            menu = bar->addMenu(item.menu.isEmpty() ? applicationMenuTitle() : item.menu);
        }
        if (item.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setShortcut(item.shortcut);
        // The shortcut also works while another window of the application is active.
        action->setShortcutContext(Qt::ApplicationShortcut);
        const Command command = item.command;
        // `app` is captured as a plain pointer and has to outlive the window; ManagerApp deletes
        // the window in its destructor.
        QObject::connect(action, &QAction::triggered, window,
                         [command, window, app] { perform(command, window, app); });
    }
    // The name has to match the table's rows exactly: a missing entry gives a null pointer, which
    // the next line dereferences.
    QMenu* windowsMenu = menus.value(QStringLiteral("窗口"));
    // Counted before the menu first opens, so it covers the table's own items only: 最小化 and 缩放
    // make 2, and listed windows start after them.
    const int fixedCount = int(windowsMenu->actions().size());
    QObject::connect(windowsMenu, &QMenu::aboutToShow, windowsMenu,
                     [windowsMenu, fixedCount] { listWindows(windowsMenu, fixedCount); });
    window->setMenuBar(bar);
}

} // namespace MainMenu
