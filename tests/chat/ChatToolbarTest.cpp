/*
 * Drives the chat screen's header through a real view and controller, then reads back what the
 * buttons, the title and the sidebar show. Tests start with show() from the shared fixture,
 * arrange state through the probes, the screen state or clicks, and mostly call settle() before
 * checking, because widgets catch up with the state through queued events. Checks placed straight
 * after a click look instead at what must hold at once, such as a sidebar still visible while it
 * closes. The two animation tests switch an application-wide effect flag on and, at their end, off
 * again.
 */
#include "AccessibleAction.h"
#include "ChatComposer.h"
#include "ChatScreenState.h"
#include "ChatSidebar.h"
#include "ChatToolbar.h"
#include "ChatViewFixture.h"
#include "ModelProbe.h"
#include "TaskEditor.h"

#include <QElapsedTimer>
#include <QPushButton>

namespace {

// The helpers need show() first, as view is null until then. toolbar() dereferences what it finds,
// while sidebar() hands back null when there is none.
class ChatToolbarTest : public ChatViewFixture {
public:
    ChatToolbar& toolbar() { return *view->findChild<ChatToolbar*>(); }
    ChatSidebar* sidebar() { return view->findChild<ChatSidebar*>(); }

    // A signed-in owner with one project conversation selected: the artifacts button's case.
    ChatThread selectProject() {
        // The thread is planted through the probe but selected with chat.select(), the
        // controller's own call. The account has to be set as well: without one the artifacts
        // button stays disabled.
        chat.setAccount(QStringLiteral("alice"));
        ChatThread project = thread(QStringLiteral("报表"), {entry(ChatEntry::Role::user, "汇总")});
        ManagerChatProbe::setThreads(chat, {project});
        chat.select(project.id);
        settle();
        return project;
    }

    void pressCtrlN() {
        // Qt answers a shortcut only for a visible, enabled widget in the active window, so the
        // window is made active before the key is sent.
        view->activateWindow();
        QApplication::setActiveWindow(view.get());
        // Through the window, as the desktop delivers it, so the shortcut map sees it first.
        QTest::keyClick(view->windowHandle(), Qt::Key_N, Qt::ControlModifier);
        // A button's shortcut clicks it the way a short press does, a moment later.
        QTest::qWait(250);
        // An animated click lets go after about 100 ms, so the 250 ms wait leaves it time to
        // finish before the work it queued is run.
        settle();
    }
};

// The three actions the header shows only while the sidebar is hidden. The toggle, the artifacts
// button and the mode switch have no entry here, as they stay visible in every case.
struct Shown {
    bool newChat, account, settings;
};
// Kept apart from visibility because the two are independent: with the sidebar shown and nothing
// running, the three header actions are hidden yet still enabled.
struct Enabled {
    bool toggle, artifacts, mode, newChat, account, settings;
};

} // namespace

// A running turn disables everything but the toggle and the account button, while a busy model
// disables the mode switch alone. With both at once the running row applies unchanged, since it
// already includes the mode switch.
TEST_F(ChatToolbarTest, VisibilityAndEnabledFollowSidebarRunningAndBusy) {
    struct Case {
        const char* name;
        bool sidebar, running, busy;
        Shown shown;
        Enabled enabled;
    };
    const Case cases[] = {
        {"sidebar shown",
         true,
         false,
         false,
         {false, false, false},
         {true, true, true, true, true, true}},
        {"sidebar hidden",
         false,
         false,
         false,
         {true, true, true},
         {true, true, true, true, true, true}},
        {"turn running",
         false,
         true,
         false,
         {true, true, true},
         {true, false, false, false, true, false}},
        {"model busy",
         false,
         false,
         true,
         {true, true, true},
         {true, true, false, true, true, true}},
        {"running and busy, sidebar shown",
         true,
         true,
         true,
         {false, false, false},
         {true, false, false, false, true, false}},
    };
    show();
    selectProject();
    ChatToolbar& bar = toolbar();
    for (const Case& c : cases) {
        // All cases share one view, so each sets all three inputs, false ones included; otherwise
        // a running turn would leak into the row after it.
        view->state().setSidebarVisible(c.sidebar);
        ManagerChatProbe::setRunning(chat, c.running);
        ModelProbe::busy(model, c.busy);
        settle();
        EXPECT_EQ(bar.newChatButton()->isVisible(), c.shown.newChat) << c.name;
        EXPECT_EQ(bar.accountButton()->isVisible(), c.shown.account) << c.name;
        EXPECT_EQ(bar.settingsButton()->isVisible(), c.shown.settings) << c.name;
        EXPECT_TRUE(bar.sidebarToggle()->isVisible()) << c.name;
        EXPECT_TRUE(bar.artifactsButton()->isVisible() && bar.modeSwitch()->isVisible()) << c.name;

        EXPECT_EQ(bar.sidebarToggle()->isEnabled(), c.enabled.toggle) << c.name;
        EXPECT_EQ(bar.artifactsButton()->isEnabled(), c.enabled.artifacts) << c.name;
        EXPECT_EQ(bar.modeSwitch()->isEnabled(), c.enabled.mode) << c.name;
        EXPECT_EQ(bar.newChatButton()->isEnabled(), c.enabled.newChat) << c.name;
        EXPECT_EQ(bar.accountButton()->isEnabled(), c.enabled.account) << c.name;
        EXPECT_EQ(bar.settingsButton()->isEnabled(), c.enabled.settings) << c.name;
        // The tooltip names what a click would do, so it is the reverse of the current state:
        // collapse while shown, expand while hidden.
        EXPECT_EQ(bar.sidebarToggle()->toolTip(), c.sidebar ? "收起侧栏" : "展开侧栏") << c.name;
    }
}

TEST_F(ChatToolbarTest, ArtifactsButtonNeedsAProjectSpaceAndOpensIt) {
    show();
    ChatToolbar& bar = toolbar();
    EXPECT_FALSE(bar.artifactsButton()->isEnabled()) << "no account, no folder";
    selectProject();
    ASSERT_TRUE(bar.artifactsButton()->isEnabled());
    // Read before the click, so the id the screen opens is compared with the one the controller
    // offered beforehand.
    const std::optional<ArtifactWorkspace> space = chat.artifactWorkspace();
    bar.artifactsButton()->click();
    settle();
    ASSERT_TRUE(view->state().artifactWorkspace());
    EXPECT_EQ(view->state().artifactWorkspace()->id, space->id);
    // Clearing the workspace takes the sheet down before the quick mode check, which is about the
    // header button alone.
    view->state().setArtifactWorkspace(std::nullopt);
    settle();

    // The account set by selectProject() is still in place, so quick mode is what disables the
    // button here, not a missing account as in the first check.
    chat.setQuickMode(true);
    settle();
    EXPECT_FALSE(bar.artifactsButton()->isEnabled()) << "quick questions have no project";
}

TEST_F(ChatToolbarTest, ToggleHidesTheSidebarAndBringsTheActionsIntoTheHeader) {
    show();
    ChatToolbar& bar = toolbar();
    ASSERT_TRUE(sidebar()->isVisible());
    // The click has to reach the screen state as well as the widgets, so both are checked. Tooltip
    // and accessible name change together.
    bar.sidebarToggle()->click();
    settle();
    EXPECT_FALSE(view->state().sidebarVisible());
    EXPECT_FALSE(sidebar()->isVisible()) << "at once while the desktop asks for no motion";
    EXPECT_TRUE(bar.newChatButton()->isVisible());
    EXPECT_EQ(bar.sidebarToggle()->toolTip(), "展开侧栏");
    EXPECT_EQ(bar.sidebarToggle()->accessibleName(), "展开侧栏");
    // The actions sit at the trailing end, 13 after the mode switch and 13 apart.
    const auto left = [&bar](const QWidget* w) { return w->mapTo(&bar, QPoint()).x(); };
    // Each action is 27 wide with a gap of 13 before it, and 18 stay free at the end. In a bar
    // 1140 wide the last action starts at 1095, the others at 1055 and 1015, and the mode switch
    // ends at 1002.
    EXPECT_EQ(left(bar.newChatButton()), left(bar.modeSwitch()) + bar.modeSwitch()->width() + 13);
    EXPECT_EQ(left(bar.accountButton()), left(bar.newChatButton()) + 27 + 13);
    EXPECT_EQ(left(bar.settingsButton()) + 27, bar.width() - 18);
    EXPECT_EQ(bar.settingsButton()->size(), QSize(27, 27));
    bar.sidebarToggle()->click();
    settle();
    EXPECT_TRUE(sidebar()->isVisible());
    EXPECT_EQ(sidebar()->width(), 214);
}

TEST_F(ChatToolbarTest, SidebarSlidesWhenMotionIsAllowed) {
    // The flag belongs to the application, not to the view, so it would outlive this test; the
    // last line puts it back to off.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    show();
    ASSERT_FALSE(ChatView::reduceMotion());
    toolbar().sidebarToggle()->click();
    // No events have run since the click, so a sidebar hidden at once would fail here. The wait
    // below then polls for the end of the slide.
    EXPECT_TRUE(sidebar()->isVisible()) << "still closing";
    QTRY_VERIFY_WITH_TIMEOUT(!sidebar()->isVisible(), 1000);
    toolbar().sidebarToggle()->click();
    EXPECT_TRUE(sidebar()->isVisible());
    // Visibility is already true at the start of the slide, so only the full width shows that it
    // has finished.
    QTRY_COMPARE_WITH_TIMEOUT(sidebar()->width(), 214, 1000);
    QApplication::setEffectEnabled(Qt::UI_General, false);
}

TEST_F(ChatToolbarTest, HeaderActionsSlideInAndOutWithTheSidebar) {
    QApplication::setEffectEnabled(Qt::UI_General, true);
    show();
    ChatToolbar& bar = toolbar();
    QWidget* strip = bar.findChild<QWidget*>(QStringLiteral("sidebarActions"));
    ASSERT_TRUE(strip);
    // Three actions, each with its leading gap: 3 * (13 + 27) = 120. The strip is this wide when
    // fully open.
    const int full = 3 * (13 + 27);
    const int modeRight = bar.modeSwitch()->mapTo(&bar, QPoint(bar.modeSwitch()->width(), 0)).x();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(modeRight, bar.width() - 18) << "nothing after the mode switch while shut";

    // Watches the strip until `done`, noting whether it was ever part of the way open.
    const auto watch = [&](const std::function<bool()>& done) {
        // The wait between samples runs the event loop, which is what moves the animation on. The
        // loop gives up after 2000 ms, so a slide that never ends fails the check after it instead
        // of hanging. Returned are whether a width strictly between 0 and 120 was seen, and the
        // time taken.
        bool between = false;
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 2000) {
            between = between || (strip->width() > 0 && strip->width() < full);
            // Part of the way in, the buttons stand at the strip's trailing edge, cut by it.
            EXPECT_EQ(bar.settingsButton()->geometry().right(), strip->width() - 1);
            QTest::qWait(5);
        }
        EXPECT_TRUE(done());
        return std::make_pair(between, clock.elapsed());
    };

    bar.sidebarToggle()->click();
    EXPECT_TRUE(bar.newChatButton()->isVisible()) << "coming in";
    // Straight after the click the strip must be under 120 / 4 = 30 wide, so a jump to the full
    // width is caught.
    EXPECT_LT(strip->width(), full / 4) << "not all at once";
    const auto [opening, openTime] = watch([&] { return strip->width() == full; });
    EXPECT_TRUE(opening) << "slides in";
    // The clock starts only once the click has returned, so it can miss the beginning of the
    // slide; 140 instead of 160 ms allows for that.
    EXPECT_GE(openTime, 140) << "over 0.16 s";
    settle();
    EXPECT_EQ(bar.settingsButton()->mapTo(&bar, QPoint(27, 0)).x(), bar.width() - 18);

    bar.sidebarToggle()->click();
    EXPECT_TRUE(bar.newChatButton()->isVisible()) << "still going out";
    // Closing ends when the new chat button is hidden, not at a certain width, because the buttons
    // must stay visible until they are out.
    const auto [closing, closeTime] = watch([&] { return !bar.newChatButton()->isVisible(); });
    EXPECT_TRUE(closing) << "slides out";
    EXPECT_GE(closeTime, 140);
    settle();
    // The mode switch has to return to the exact edge measured before opening, leaving no gap
    // behind from the strip.
    EXPECT_EQ(bar.modeSwitch()->mapTo(&bar, QPoint(bar.modeSwitch()->width(), 0)).x(), modeRight);
    QApplication::setEffectEnabled(Qt::UI_General, false);
}

TEST_F(ChatToolbarTest, CtrlNStartsANewConversationFromTheSidebarOrTheHeader) {
    show();
    ChatThread selected = thread(QStringLiteral("旧对话"), {entry(ChatEntry::Role::user, "旧")});
    for (const bool sidebarShown : {true, false}) {
        SCOPED_TRACE(sidebarShown ? "sidebar shown" : "sidebar hidden");
        view->state().setSidebarVisible(sidebarShown);
        // The shortcut clears the selection and the draft, so each round puts both back. Otherwise
        // the second round would pass on what the first one left.
        ManagerChatProbe::setThreads(chat, {selected});
        ManagerChatProbe::setSelectedID(chat, selected.id);
        chat.setDraft(QStringLiteral("草稿"));
        view->state().setEditing(false);
        sidebar()->setFocus();
        settle();
        ASSERT_FALSE(view->showsWelcome());

        pressCtrlN();
        // When two enabled buttons hold the same key, Qt marks the shortcut as ambiguous and
        // neither is clicked. A cleared selection therefore shows that sidebar and header do not
        // compete for Ctrl+N.
        EXPECT_FALSE(chat.selectedID()) << "exactly one shortcut answered";
        EXPECT_TRUE(chat.draft().isEmpty());
        EXPECT_EQ(toolbar().titleText(), "新对话");
        EXPECT_TRUE(view->showsWelcome());
        EXPECT_EQ(QApplication::focusWidget(), view->composer()->editor());
    }
}

TEST_F(ChatToolbarTest, CtrlNDoesNothingWhileATurnRuns) {
    show();
    ChatThread selected = thread(QStringLiteral("进行中"), {entry(ChatEntry::Role::user, "做")});
    for (const bool sidebarShown : {true, false}) {
        SCOPED_TRACE(sidebarShown ? "sidebar shown" : "sidebar hidden");
        view->state().setSidebarVisible(sidebarShown);
        ManagerChatProbe::setThreads(chat, {selected});
        ManagerChatProbe::setSelectedID(chat, selected.id);
        ManagerChatProbe::setRunning(chat, true);
        view->state().setEditing(false);
        // Any request left from showing the screen is dropped, so one found after the key press
        // could only come from the shortcut.
        view->state().setFocusRequest(std::nullopt);
        settle();
        pressCtrlN();
        EXPECT_EQ(chat.selectedID(), selected.id);
        EXPECT_FALSE(view->state().editing()) << "no focus step either";
        EXPECT_FALSE(view->state().focusRequest());
        ManagerChatProbe::setRunning(chat, false);
    }
}

TEST_F(ChatToolbarTest, ModeSwitchAsksTheControllerAndShowsItsAnswer) {
    show();
    ChatToolbar& bar = toolbar();
    // The argument is the quick mode flag: false gives the project segment, true the quick one.
    QAbstractButton* project = bar.modeSegment(false);
    QAbstractButton* quick = bar.modeSegment(true);
    EXPECT_EQ(project->text(), "项目任务");
    EXPECT_EQ(quick->text(), "轻量问答");
    EXPECT_EQ(bar.modeSwitch()->accessibleName(), "对话模式");
    EXPECT_TRUE(project->isChecked());

    ChatThread selected = thread(QStringLiteral("旧对话"));
    ManagerChatProbe::setThreads(chat, {selected});
    ManagerChatProbe::setSelectedID(chat, selected.id);
    chat.setDraft(QStringLiteral("留着"));
    quick->click();
    settle();
    EXPECT_TRUE(chat.quickMode());
    EXPECT_TRUE(quick->isChecked());
    EXPECT_FALSE(chat.selectedID()) << "switching deselects";
    EXPECT_EQ(bar.titleText(), "新对话");
    EXPECT_EQ(chat.draft(), "留着") << "but keeps the draft";

    // A turn starts: the controller refuses the switch, and the switch shows the mode in force.
    ManagerChatProbe::setRunning(chat, true);
    settle();
    EXPECT_FALSE(project->isEnabled());
    project->setEnabled(true); // as if the click raced the turn's start
    // click() does nothing on a disabled button, hence the forced enabling. A checkable button by
    // default checks itself when clicked, so the checks below hold only if the switch goes back to
    // the controller's mode.
    project->click();
    settle();
    EXPECT_TRUE(chat.quickMode());
    EXPECT_TRUE(quick->isChecked());
    EXPECT_FALSE(project->isChecked());
}

// Activates the segments through the accessibility helper instead of click(), and expects the same
// result in the controller and in the check marks. The last activation hits the segment already
// checked, which must not end up unchecked.
TEST_F(ChatToolbarTest, ModeSwitchAnswersAScreenReader) {
    show();
    ChatToolbar& bar = toolbar();
    ASSERT_TRUE(activateAccessibly(bar.modeSegment(true)));
    settle();
    EXPECT_TRUE(chat.quickMode());
    EXPECT_TRUE(bar.modeSegment(true)->isChecked());
    ASSERT_TRUE(activateAccessibly(bar.modeSegment(false)));
    settle();
    EXPECT_FALSE(chat.quickMode());
    EXPECT_TRUE(bar.modeSegment(false)->isChecked());
    // The segment in force toggled again stays the mode in force.
    ASSERT_TRUE(activateAccessibly(bar.modeSegment(false)));
    settle();
    EXPECT_FALSE(chat.quickMode());
    EXPECT_TRUE(bar.modeSegment(false)->isChecked());
}

TEST_F(ChatToolbarTest, LongTitleIsCutAndTheButtonsKeepTheirPlaces) {
    show();
    ChatToolbar& bar = toolbar();
    const int artifactsX = bar.artifactsButton()->x();
    // 200 wide characters overflow any header, and the markup at the end would disappear from
    // titleText() if it were taken as rich text.
    ChatThread named = thread(QString(200, QChar(u'长')) + QStringLiteral("<b>&x</b>"));
    ManagerChatProbe::setThreads(chat, {named});
    ManagerChatProbe::setSelectedID(chat, named.id);
    settle();
    EXPECT_EQ(bar.titleText(), named.title) << "the whole title, as plain text";
    EXPECT_EQ(bar.artifactsButton()->x(), artifactsX);
    QWidget* title = bar.findChild<QWidget*>(QStringLiteral("title"));
    ASSERT_TRUE(title);
    // right() is the last pixel inside the title, so with the artifacts button at x = 500 the
    // title may reach 487 at most, leaving 12 free pixels.
    EXPECT_LE(title->geometry().right() + 13, bar.artifactsButton()->x());
}

TEST_F(ChatToolbarTest, SettingsAndAccountFromTheHeader) {
    show();
    view->state().setSidebarVisible(false);
    settle();
    toolbar().settingsButton()->click();
    // Checked without settle(), so the callback has to run within the click itself.
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(toolbar().accountButton()->accessibleName(), "账号与余额");
    EXPECT_EQ(toolbar().newChatButton()->toolTip(), "新对话");
    EXPECT_EQ(toolbar().newChatButton()->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
}
