/*
 * Runs ManagerApp inside the test on a fake model and checks its menus, window, life-cycle calls
 * and the services it passes on; the last test builds a ManagerRoot directly. furnished() is
 * enough where only the application is looked at, while FurnishedApp also keeps a reference to the
 * model so that its counters and log can be read. The main window exists only after
 * applicationDidFinishLaunching(), so tests that look at it make that call first. TempSettings and
 * the support folder are declared before the application and so outlive it.
 */
#include "AccountPortal.h"
#include "BuildConfig.h"
#include "ChatPanels.h"
#include "LifecycleFakes.h"
#include "MainMenu.h"
#include "ManagerApp.h"
#include "IdleTurnServices.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "ModelServices.h"
#include "ManagerRoot.h"
#include "TempSettings.h"
#include "TestArtifacts.h"
#include "TestDesktop.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

namespace {

// The application on a model whose outside parts are fakes: launching it reads no keyring, runs
// no CLI and answers no account read.
std::unique_ptr<ManagerModel> furnished(const TempSettings& settings) {
    return std::make_unique<LifecycleModel>(settings.open());
}

// The same, with the fakes in the test's reach.
struct FurnishedApp {
    TempSettings settings;
    QTemporaryDir support;
    // The order of these members matters, because they are initialised as declared: the model is
    // created, the reference is bound to it, and only then is ownership moved into the
    // application. Afterwards this pointer is null and the reference is good for as long as the
    // application keeps the model.
    std::unique_ptr<LifecycleModel> owned = std::make_unique<LifecycleModel>(settings.open());
    LifecycleModel& model = *owned;
    ManagerApp app{std::move(owned), support.path(), recordingDesktop()};
};

// Only the top level of the menu bar is searched, by exact text. The result is null when no menu
// has that title, so callers assert it before use.
QMenu* menuTitled(QMainWindow* window, const QString& title) {
    for (QAction* action : window->menuBar()->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

} // namespace

TEST(MainMenu, BarHoldsTheFourMenusWithTheirItemsAndShortcuts) {
    TempSettings settings;
    QTemporaryDir support;
    ManagerApp app(furnished(settings), support.path(), recordingDesktop());
    app.applicationDidFinishLaunching();
    QMainWindow* window = app.window();
    ASSERT_TRUE(window);

    QStringList titles;
    for (QAction* action : window->menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Zorvel Tamsel 管理器", "编辑", "账号", "窗口"}));

    struct Expected {
        const char* menu;
        // This list and the shortcuts run in parallel, one entry for each action. A separator or
        // an item without a shortcut takes an empty string to keep the positions aligned.
        QStringList items; // "-" is a separator
        QStringList shortcuts;
    };
    const QList<Expected> expected = {
        {"Zorvel Tamsel 管理器",
         {"关于 Zorvel Tamsel 管理器", "-", "退出 Zorvel Tamsel 管理器"},
         {"", "", "Ctrl+Q"}},
        {"编辑",
         {"撤销", "剪切", "复制", "粘贴", "全选"},
         {"Ctrl+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A"}},
        {"账号", {"账号中心", "刷新余额与应用"}, {"Ctrl+,", "Ctrl+R"}},
        {"窗口", {"最小化", "缩放"}, {"Ctrl+M", ""}},
    };
    for (const Expected& e : expected) {
        QMenu* menu = menuTitled(window, QString::fromUtf8(e.menu));
        ASSERT_TRUE(menu) << e.menu;
        QStringList items, shortcuts;
        for (QAction* action : menu->actions()) {
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
            // The portable form spells a shortcut the same on every platform and in every
            // language; the native form would not match the fixed strings above.
            shortcuts << action->shortcut().toString(QKeySequence::PortableText);
        }
        EXPECT_EQ(items, e.items) << e.menu;
        EXPECT_EQ(shortcuts, e.shortcuts) << e.menu;
    }
}

TEST(MainMenu, WindowMenuListsOpenWindowsAfterItsOwnItems) {
    TempSettings settings;
    QTemporaryDir support;
    ManagerApp app(furnished(settings), support.path(), recordingDesktop());
    app.applicationDidFinishLaunching();
    QMenu* menu = menuTitled(app.window(), QStringLiteral("窗口"));
    ASSERT_TRUE(menu);
    // The menu is filled again each time it is about to show. If the entries of the first round
    // were not removed, the second would find six actions instead of four.
    for (int round = 0; round < 2; ++round) {
        // Raising the signal by hand fills the menu without opening a popup.
        emit menu->aboutToShow();
        QStringList items;
        for (QAction* action : menu->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(items, (QStringList{"最小化", "缩放", "-", "Zorvel Tamsel"}))
            << "round " << round;
    }
}

TEST(ManagerApp, WindowHasItsTitleIconContentSizeAndMinimum) {
    TempSettings settings;
    QTemporaryDir support;
    ManagerApp app(furnished(settings), support.path(), recordingDesktop());
    app.applicationDidFinishLaunching();
    QMainWindow* window = app.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Zorvel Tamsel");
    EXPECT_FALSE(window->windowIcon().isNull());
    // An icon can be non-null and still have no picture to give, so one is actually requested.
    EXPECT_FALSE(window->windowIcon().pixmap(QSize(48, 48)).isNull());
    // The sizes are the content's: the menu bar inside the window comes on top of them.
    const int menuBar = window->menuBar()->height();
    // A menu bar without height would make the sums below hold even if the window left it out of
    // its size.
    ASSERT_GT(menuBar, 0);
    EXPECT_EQ(window->centralWidget()->size(), QSize(1140, 760));
    EXPECT_EQ(window->size(), QSize(1140, 760 + menuBar));
    // The request is below the minimum both ways. With a menu bar of 24 pixels, for example, the
    // window must stop at 800x654, leaving 800x630 for the content.
    window->resize(400, 300);
    QTest::qWait(50);
    EXPECT_EQ(window->size(), QSize(800, 630 + menuBar));
    EXPECT_EQ(window->centralWidget()->size(), QSize(800, 630));
}

TEST(ManagerApp, SavedFrameReplacesTheCentredOneOnTheNextLaunch) {
    TempSettings settings;
    QTemporaryDir support;
    {
        // The first application is gone before the second starts, so the size can pass between
        // them only through what was stored. 900x700 lies above the minimum and differs from the
        // default, so neither can be mistaken for it.
        ManagerApp app(furnished(settings), support.path(), recordingDesktop());
        app.applicationDidFinishLaunching();
        app.window()->resize(900, 700);
        app.window()->close();
    }
    ManagerApp app(furnished(settings), support.path(), recordingDesktop());
    app.applicationDidFinishLaunching();
    EXPECT_EQ(app.window()->size(), QSize(900, 700));
}

TEST(ManagerApp, ActivationBeforeLaunchDoesNothing) {
    FurnishedApp furnishedApp;
    LifecycleModel& model = furnishedApp.model;
    ManagerApp& app = furnishedApp.app;
    app.applicationDidBecomeActive();
    EXPECT_EQ(app.window(), nullptr);
    // The model is still in its checking state and nothing has been detected, so an activation
    // that comes too early leaves no trace.
    EXPECT_EQ(model.accountState(), ManagerModel::AccountState::checking);
    EXPECT_EQ(model.agent->detections, 0);
    EXPECT_TRUE(app.applicationShouldTerminateAfterLastWindowClosed());
}

TEST(ManagerApp, LaunchStartsTheModelAndActivationDetectsAgain) {
    FurnishedApp furnishedApp;
    LifecycleModel& model = furnishedApp.model;
    ManagerApp& app = furnishedApp.app;
    // The stored choice and the CLI are put in place before the launch, so that its single
    // detection already finds them.
    model.defaults().setValue(ManagerModel::selectedModelKey, "gpt-6-luna");
    model.agent->cli = AgentTools::CLI{"/opt/codex", "本机 Codex CLI"};
    app.applicationDidFinishLaunching();
    EXPECT_EQ(model.agent->detections, 1);
    EXPECT_EQ(model.installation(), "本机 Codex CLI");
    EXPECT_EQ(model.selectedModel(), "gpt-6-luna");
    // The requested URL is set as soon as a load starts, so the check does not have to wait for
    // the page to arrive.
    EXPECT_EQ(app.model().portal().page()->requestedUrl(),
              QUrl(BuildConfig::gatewayOrigin().toString() + "/account.html"))
        << "the account page loads off-screen; its read follows from the finished load";
    EXPECT_TRUE(model.accounts.gates.isEmpty());

    app.applicationDidBecomeActive();
    EXPECT_EQ(model.agent->detections, 2);
}

// Another start asks the copy forward while it is the active application already: it does not
// become active again, so the activation path runs from the request itself.
TEST(ManagerApp, BroughtForwardWhileActiveDetectsAgain) {
    FurnishedApp furnishedApp;
    LifecycleModel& model = furnishedApp.model;
    ManagerApp& app = furnishedApp.app;
    app.bringForward();
    EXPECT_EQ(model.agent->detections, 0) << "no window yet: nothing comes forward";
    app.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.window()));
    // With the application active already, a real activation cannot account for the extra
    // detection counted below.
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    // The launch detects once, and becoming active may have detected again, so only the difference
    // is compared.
    const int detections = model.agent->detections;
    app.bringForward();
    EXPECT_EQ(model.agent->detections, detections + 1);
}

// Brought forward from behind another window, the window comes back with the sheet open on it in
// front, and the sheet keeps the keyboard.
TEST(ManagerApp, BroughtForwardWithASheetOpenTheSheetTakesTheKeyboard) {
    FurnishedApp furnishedApp;
    ManagerApp& app = furnishedApp.app;
    app.applicationDidFinishLaunching();
    QDialog sheet(app.window());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    // Each window has to become active in turn. Otherwise the final check could pass merely
    // because the sheet had never lost the keyboard.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));

    app.bringForward();
    EXPECT_TRUE(QTest::qWaitFor([&sheet] { return QApplication::activeWindow() == &sheet; }))
        << QApplication::activeWindow();
}

TEST(ManagerApp, TerminationClosesTheNativeSessionThenShutsTheControllerDownOnce) {
    FurnishedApp furnishedApp;
    LifecycleModel& model = furnishedApp.model;
    ManagerApp& app = furnishedApp.app;
    app.applicationDidFinishLaunching();
    model.openNativeSession();
    // Entries from the launch and from opening the session are dropped, so the list compared below
    // holds only what termination adds.
    model.log->clear();
    app.applicationWillTerminate();
    // The second call must add nothing: the expected log has one close and one shutdown, in that
    // order.
    app.applicationWillTerminate();
    EXPECT_EQ(*model.log, (QStringList{"native.close", "shutdown"}));
    EXPECT_FALSE(model.nativeSession());
}

// The controller asks for projects and attachments in panels on the main window while it shows.
TEST(ManagerApp, TheControllersOpenPanelsSitOnTheMainWindow) {
    TempSettings settings;
    QTemporaryDir support;
    ManagerApp app(furnished(settings), support.path(), recordingDesktop());
    app.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window()));
    ChatPanels* panels = app.chat().panels();
    ASSERT_TRUE(panels);
    EXPECT_TRUE(panels->canPresent());
    // Hiding the window is enough to change the answer, so canPresent() has to look at the
    // window's present state and not at the one it had on launch.
    app.window()->hide();
    EXPECT_FALSE(panels->canPresent());
}

// The model hands the coding agent's page to the desktop the application was given.
TEST(ManagerApp, TheModelOpensPagesThroughTheApplicationsDesktop) {
    TempSettings settings;
    QTemporaryDir support;
    DesktopServices desktop = recordingDesktop();
    // The pointer is taken before the services move into the application, which then owns the
    // opener. The cast holds because recordingDesktop() puts a RecordingUrlOpener there.
    auto* urls = static_cast<RecordingUrlOpener*>(desktop.urls.get());
    ManagerApp app(furnished(settings), support.path(), std::move(desktop));
    // This pins down the case under test: the page is expected to open when no desktop app is
    // available.
    ASSERT_FALSE(app.model().desktopAvailable());
    app.model().openDesktop();
    EXPECT_EQ(urls->opened, QList<QUrl>{BuildConfig::agentPage()});
}

TEST(ManagerRoot, SettingsButtonSwapsScreensAndBackStartsAFreshChatScreen) {
    TempSettings settings;
    ManagerModel model(modelServices(settings.open()));
    IdleTurnServices services;
    QTemporaryDir dir;
    ManagerChat chat(model, dir.path(), services.services());
    TestArtifacts artifacts(dir.path());
    RecordingUrlOpener urls;
    // The root is given pointers to the model and the chat, so it is declared after both and
    // destroyed before them.
    ManagerRoot root(&model, &chat, artifacts.services(), urls);
    // A QPointer becomes null when its widget is deleted, which is what the last check relies on;
    // a plain pointer would be left dangling.
    QPointer<QWidget> firstChat = root.currentScreen();
    ASSERT_EQ(firstChat->objectName(), "ChatView");

    QTest::mouseClick(firstChat->findChild<QAbstractButton*>("openSettings"), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(root.settingsOpen());
    ASSERT_EQ(root.currentScreen()->objectName(), "ManagerView");

    QTest::mouseClick(root.currentScreen()->findChild<QAbstractButton*>("backToChat"),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(root.settingsOpen());
    EXPECT_EQ(root.currentScreen()->objectName(), "ChatView");
    // A widget released with deleteLater() goes only when its deferred-delete event is handled,
    // which processEvents() does not guarantee here, so these events are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstChat.isNull()) << "the old chat screen is discarded";
}
