/*
 * Checks the chat screen as a whole: column and welcome page sizes, the move between welcome and
 * conversation layouts, the artifacts sheet, focus and colours. State goes in through the probes
 * or the screen state, settle() lets the widgets follow, and geometry, text or drawn pixels are
 * compared. A focus request stays in the screen state until the editor can take it, which several
 * tests rely on. Two tests do without the fixture: one needs the root widget that replaces
 * screens, the other only a static function.
 */
#include "ChatSidebar.h"
#include "ArtifactsSheet.h"
#include "ChatComposer.h"
#include "ChatIntroduction.h"
#include "ChatScreenState.h"
#include "ChatToolbar.h"
#include "ChatViewFixture.h"
#include "ManagerRoot.h"
#include "TaskEditor.h"
#include "WelcomeCard.h"
#include "WelcomePage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>

namespace {

// Draws the widget with its children into an image, so the result does not depend on what covers
// the window on the desktop.
QColor pixel(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}

// Colours compared after drawing: within a step or two of rounding.
::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 2) {
    // The limit is inclusive and applies to each channel by itself: with tolerance 2, 234 matches
    // 236 but 233 does not. Alpha is ignored.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// Only the Window role differs from the application's palette, so a view that turns dark can have
// decided so only from that colour.
QPalette windowPalette(const QColor& window) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

using ChatViewTest = ChatViewFixture;

TEST_F(ChatViewTest, SidebarColumnIs214WideAndTheScreenHasItsMinimumSize) {
    ChatView& v = show();
    QWidget* sidebar = v.findChild<QWidget*>(QStringLiteral("ChatSidebar"));
    QWidget* main = v.findChild<QWidget*>(QStringLiteral("mainColumn"));
    ASSERT_TRUE(sidebar && main);
    EXPECT_EQ(sidebar->width(), 214);
    EXPECT_EQ(main->x(), 214);
    // The main column takes what the sidebar leaves, 1140 - 214 = 926, and the full width once the
    // sidebar is hidden.
    EXPECT_EQ(main->width(), 1140 - 214);
    EXPECT_EQ(v.minimumSize(), QSize(740, 550));

    v.state().setSidebarVisible(false);
    settle();
    EXPECT_FALSE(sidebar->isVisible());
    EXPECT_EQ(main->x(), 0);
    EXPECT_EQ(main->width(), 1140);
}

TEST_F(ChatViewTest, ASidebarShownAgainStartsWithTheRecentList) {
    ChatView& v = show();
    auto* sidebar = v.findChild<ChatSidebar*>(QStringLiteral("ChatSidebar"));
    ASSERT_TRUE(sidebar);
    sidebar->listSwitch()->click();
    ASSERT_TRUE(sidebar->showArchived());

    v.state().setSidebarVisible(false);
    // Leaves time for the sidebar to go away completely before it is asked for again.
    QTest::qWait(400);
    v.state().setSidebarVisible(true);
    QTest::qWait(400);
    settle();
    // Looked up again because the first sidebar may have been destroyed while hidden. A count of
    // one also shows that no old sidebar remained beside the new one.
    const QList<ChatSidebar*> sidebars = v.findChildren<ChatSidebar*>();
    ASSERT_EQ(sidebars.size(), 1);
    EXPECT_TRUE(sidebars.first()->isVisible());
    EXPECT_FALSE(sidebars.first()->showArchived());
    // The switch is labelled with the list it leads to, so it reads "archived" while the recent
    // list is shown.
    EXPECT_EQ(sidebars.first()->listSwitch()->text(), "已归档");
    EXPECT_EQ(sidebars.first()->width(), 214);
}

// The compact banner and the wider padding change at different widths, so 625 is a case of its
// own: no longer compact, but still padded by 26. At 615 the card is 615 - 2 * 26 = 563 wide.
TEST_F(ChatViewTest, WelcomeWidthPicksBannerPaddingAndCardWidth) {
    struct Case {
        int width; // of the space below the header
        bool compact;
        int padding;
        int card;
    };
    const QList<Case> cases = {
        {615, true, 26, 615 - 52},
        {625, false, 26, 625 - 52},
        {640, false, 40, 640 - 80},
        {1000, false, 40, 800}, // at most 800, centred
    };
    ChatView& v = show();
    for (const Case& c : cases) {
        // The sidebar's 214 is added so that the page itself gets the width under test, which the
        // next check confirms.
        v.resize(214 + c.width, 760);
        settle();
        WelcomePage* page = v.welcomePage();
        ASSERT_EQ(page->width(), c.width);
        EXPECT_EQ(page->metrics().compact, c.compact) << c.width;
        EXPECT_EQ(page->metrics().horizontalPadding, c.padding) << c.width;
        EXPECT_EQ(page->banner()->compact(), c.compact) << c.width;
        WelcomeCard* card = page->card();
        EXPECT_EQ(card->width(), c.card) << c.width;
        const int left = card->mapTo(page, QPoint(0, 0)).x();
        // Equal margins on both sides. At 1000 the padding would allow 920, the limit makes it
        // 800, and the left edge lands at 100. The banner is then 800 / 3, rounded to 267 high.
        EXPECT_EQ(left, (c.width - c.card) / 2) << c.width;
        // The banner keeps three to one across the card.
        EXPECT_EQ(page->banner()->height(), qRound(c.card / 3.0)) << c.width;
    }
}

TEST_F(ChatViewTest, ShortWelcomePageIsCentredAndATallOneScrolls) {
    ChatView& v = show({1140, 900});
    WelcomePage* page = v.welcomePage();
    const int top = page->card()->mapTo(page, QPoint(0, 0)).y();
    const QWidget* starters = page->starterRow();
    // The space below the starter row, measured like the space above the card; the two may differ
    // by 2 for rounding.
    const int bottom = page->height() - starters->mapTo(page, QPoint(0, starters->height())).y();
    EXPECT_NEAR(top, bottom, 2);
    EXPECT_EQ(page->verticalScrollBar()->maximum(), 0);

    // The widest card (800, banner 267) with a status line does not fit 550 less the header.
    model.setStatus(QStringLiteral("正在刷新…"));
    // 550 is the screen's minimum height, so this is the tightest fit a user can reach at that
    // width.
    v.resize(214 + 1000, 550);
    settle();
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
    // Mapped to the scrolled content and not to the viewport, so the top margin of 34 holds
    // wherever the page is scrolled.
    EXPECT_EQ(page->card()->mapTo(page->widget(), QPoint(0, 0)).y(), 34);
}

// There is a single composer, moved between the welcome card and the dock, so its text and focus
// have to survive the move. In the dock the side margins would allow 926 - 2 * 28 = 870, and the
// limit of 760 applies.
TEST_F(ChatViewTest, PendingPromptSwitchesToTheConversationLayoutAndBack) {
    ChatView& v = show();
    ChatComposer* composer = v.composer();
    ASSERT_TRUE(v.showsWelcome());
    EXPECT_TRUE(v.welcomePage()->card()->isAncestorOf(composer));
    EXPECT_TRUE(composer->welcomeLayout());

    ManagerChatProbe::setPendingPrompt(chat, entry(ChatEntry::Role::user, QStringLiteral("梳理")));
    settle();
    EXPECT_FALSE(v.showsWelcome());
    QWidget* dock = v.findChild<QWidget*>(QStringLiteral("composerDock"));
    ASSERT_TRUE(dock);
    EXPECT_TRUE(dock->isAncestorOf(composer));
    EXPECT_TRUE(composer->isVisible());
    EXPECT_FALSE(composer->welcomeLayout());
    // At most 760 wide, 28 from the sides, 17 from the bottom.
    EXPECT_EQ(composer->width(), 760);
    EXPECT_EQ(composer->mapTo(dock, QPoint(0, composer->height())).y(), dock->height() - 17);
    // The editor keeps the focus it had across the switch.
    EXPECT_EQ(v.focusWidget(), composer->editor());

    // The turn places the prompt in a conversation; a new conversation brings the welcome back.
    ChatThread started = thread(QStringLiteral("梳理"), {entry(ChatEntry::Role::user, "梳理")});
    // Thread and selection are set before the pending prompt is cleared, so the controller at no
    // point has neither. Having neither is what brings the welcome page back after newChat()
    // below.
    ManagerChatProbe::setThreads(chat, {started});
    ManagerChatProbe::setSelectedID(chat, started.id);
    ManagerChatProbe::setPendingPrompt(chat, std::nullopt);
    settle();
    EXPECT_FALSE(v.showsWelcome());
    chat.newChat();
    settle();
    EXPECT_TRUE(v.showsWelcome());
    EXPECT_TRUE(v.welcomePage()->card()->isAncestorOf(composer));
    EXPECT_TRUE(composer->isVisible());
}

TEST_F(ChatViewTest, HeaderAndComposerShowTitleAndStatus) {
    ChatView& v = show();
    auto* toolbar = v.findChild<ChatToolbar*>();
    auto* status = v.composer()->findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_TRUE(toolbar && status);
    EXPECT_EQ(toolbar->titleText(), "新对话");
    EXPECT_FALSE(status->isVisible());

    // Tags and an ampersand in the title show that it is passed on unchanged instead of being read
    // as markup or a mnemonic.
    ChatThread named = thread(QStringLiteral("<i>报表</i> & 汇总"));
    ManagerChatProbe::setThreads(chat, {named});
    ManagerChatProbe::setSelectedID(chat, named.id);
    model.setStatus(QStringLiteral("正在刷新…"));
    settle();
    EXPECT_EQ(toolbar->titleText(), named.title);
    EXPECT_EQ(v.title(), named.title);
    EXPECT_EQ(status->text(), "正在刷新…");
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    // The model's status is still set, so this shows that the chat's own status comes first. A
    // single space is not empty: it counts as a status and is shown untrimmed.
    ManagerChatProbe::setStatus(chat, QStringLiteral(" "));
    settle();
    EXPECT_EQ(v.status(), " ");
    EXPECT_EQ(status->text(), " ");
}

// The request goes after an existing draft with a blank line between, and stands alone when the
// draft is empty, with no leading line breaks.
TEST_F(ChatViewTest, RevisionRequestFromTheArtifactsSheetGoesIntoTheDraft) {
    const QString request = QStringLiteral("请修改当前项目中的文件「报表.xlsx」。\n合并表头");
    struct Case {
        QString draft, result;
    };
    const QList<Case> cases = {
        {QStringLiteral("abc"), QStringLiteral("abc\n\n") + request},
        {QString(), request},
    };
    ChatView& v = show();
    for (const Case& c : cases) {
        chat.setDraft(c.draft);
        v.state().setArtifactWorkspace(
            ArtifactWorkspace{QUrl::fromLocalFile(QStringLiteral("/tmp/project")), "ws-1"});
        settle();
        ArtifactsSheet* sheet = v.artifactsSheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->workspace().id, "ws-1");

        // The panel hands back its request, then dismisses itself.
        sheet->feedback()(request);
        EXPECT_EQ(chat.draft(), c.result);
        EXPECT_TRUE(v.state().editing());
        // While the sheet is up the request can only wait. Once reject() and settle() have removed
        // the sheet, the editor takes the focus and the request is gone.
        EXPECT_TRUE(v.state().focusRequest());
        sheet->reject();
        settle();

        // The sheet is really deleted, not just hidden, since settle() also runs deferred
        // deletions. Dismissing it must clear the workspace in the state too, so that the next
        // case opens a new sheet.
        EXPECT_EQ(v.artifactsSheet(), nullptr);
        EXPECT_FALSE(v.state().artifactWorkspace());
        EXPECT_EQ(v.focusWidget(), v.composer()->editor()) << "the editor takes the focus";
        EXPECT_FALSE(v.state().focusRequest());
        EXPECT_EQ(v.composer()->editor()->toPlainText(), c.result);
        EXPECT_FALSE(chat.running()) << "nothing is sent";
    }
}

TEST_F(ChatViewTest, SheetFollowsTheWorkspaceItShows) {
    ChatView& v = show();
    const QUrl root = QUrl::fromLocalFile(QStringLiteral("/tmp/project"));
    v.state().setArtifactWorkspace(ArtifactWorkspace{root, "a"});
    settle();
    // A guarded pointer becomes null when its object is destroyed, so it can be tested after the
    // sheet is replaced.
    QPointer<ArtifactsSheet> first = v.artifactsSheet();
    ASSERT_TRUE(first);

    v.state().setArtifactWorkspace(ArtifactWorkspace{root, "b"});
    settle();
    ASSERT_TRUE(v.artifactsSheet());
    EXPECT_EQ(v.artifactsSheet()->workspace().id, "b");
    EXPECT_TRUE(first.isNull()) << "another space is another sheet";
    // Closing the first sheet must not clear the workspace the way a dismissal does, or the new
    // value "b" would be lost.
    EXPECT_EQ(v.state().artifactWorkspace()->id, "b");

    v.state().setArtifactWorkspace(std::nullopt);
    settle();
    EXPECT_EQ(v.artifactsSheet(), nullptr);
}

TEST_F(ChatViewTest, EditorWaitsForTheSheetBeforeTakingTheFocus) {
    ChatView& v = show();
    v.state().setArtifactWorkspace(
        ArtifactWorkspace{QUrl::fromLocalFile(QStringLiteral("/tmp/project")), "ws"});
    settle();
    // Asks for the editor while the window-modal sheet blocks this window, so the request has to
    // be kept and not dropped.
    v.focusStep();
    settle();
    EXPECT_TRUE(v.state().focusRequest()) << "still pending while the sheet is up";
    v.artifactsSheet()->reject();
    settle();
    EXPECT_FALSE(v.state().focusRequest());
    EXPECT_EQ(v.focusWidget(), v.composer()->editor());
}

// Opening and closing the settings makes the root widget discard its chat screen and build
// another. The controller lives on, while everything in the screen state starts from its defaults.
TEST(ChatScreen, RecreatedScreenStartsAgainWithTheSidebarAndTheEditorFocused) {
    TempSettings settings;
    ManagerModel model(modelServices(settings.open()));
    IdleTurnServices services;
    QTemporaryDir dir;
    ManagerChat chat(model, dir.path(), services.services());
    TestArtifacts artifacts(dir.path());
    RecordingUrlOpener urls;
    ManagerRoot root(&model, &chat, artifacts.services(), urls);
    root.resize(1140, 760);
    root.show();
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    ChatViewFixture::settle();
    auto* first = qobject_cast<ChatView*>(root.currentScreen());
    ASSERT_TRUE(first);
    EXPECT_EQ(root.focusWidget(), first->composer()->editor());
    // Both values are moved away from their defaults, so finding the defaults later shows that the
    // state is new.
    first->state().setSidebarVisible(false);
    first->state().setShowControls(true);
    const QPointer<ChatView> discarded = first;

    root.setSettingsOpen(true);
    ChatViewFixture::settle();
    root.setSettingsOpen(false);
    ChatViewFixture::settle();

    auto* second = qobject_cast<ChatView*>(root.currentScreen());
    ASSERT_TRUE(second);
    // The new screen may reuse the old one's address: what shows it is new is the old one gone.
    EXPECT_TRUE(discarded.isNull());
    EXPECT_TRUE(second->state().sidebarVisible());
    EXPECT_FALSE(second->state().showControls());
    EXPECT_FALSE(second->state().artifactWorkspace());
    EXPECT_EQ(second->state().selection(), EditorSelection{});
    EXPECT_FALSE(second->state().focusRequest()) << "carried out";
    // The root's focus widget is the one remembered within the window, while the application's is
    // the one that receives keys; both have to be the new editor.
    EXPECT_EQ(root.focusWidget(), second->composer()->editor());
    EXPECT_EQ(QApplication::focusWidget(), second->composer()->editor());
    EXPECT_TRUE(second->state().editing());
}

TEST_F(ChatViewTest, ColoursFollowTheWindowsAppearance) {
    struct Case {
        QColor window;
        bool dark;
    };
    for (const Case& c : {Case{QColor(236, 236, 236), false}, Case{QColor(36, 37, 42), true}}) {
        // Built by hand because show() makes a top-level view, while here the appearance must come
        // from a parent's palette. The host owns the view and deletes it.
        QWidget host;
        host.setPalette(windowPalette(c.window));
        auto* v = new ChatView(&model, &chat, {}, artifacts.services(), urls, &host);
        host.resize(1140, 760);
        v->resize(1140, 760);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        settle();
        const ChatColors colours = ChatColors::forAppearance(c.dark);
        EXPECT_EQ(v->dark(), c.dark);
        EXPECT_EQ(v->palette().color(QPalette::WindowText), colours.strongForeground);
        EXPECT_EQ(v->palette().color(QPalette::Highlight), colours.tint);

        // Main column background under the header, and the welcome card's fill.
        EXPECT_TRUE(near(pixel(v, QPoint(214 + 5, 49 + 5)), colours.mainBackground));
        WelcomeCard* card = v->welcomePage()->card();
        const QPoint cardOrigin = card->mapTo(v, QPoint(0, 0));
        // Taken halfway across and 6 above the card's lower edge, where neither banner nor border
        // is drawn.
        EXPECT_TRUE(near(pixel(v, cardOrigin + QPoint(card->width() / 2, card->height() - 6)),
                         colours.welcomeCardFill));
        // The banner's square corner is cut round: its very corner shows what lies behind.
        EXPECT_TRUE(near(pixel(v, cardOrigin + QPoint(1, 1)), colours.mainBackground, 6));
        // The contrast to the corner check: a point 40 inside must differ from the background, or
        // a banner that was not drawn at all would pass.
        EXPECT_FALSE(near(pixel(v, cardOrigin + QPoint(40, 40)), colours.mainBackground, 6));
    }
}

TEST_F(ChatViewTest, WelcomeCardBorderTurnsBlueWhileTheEditorIsEdited) {
    ChatView& v = show();
    WelcomeCard* card = v.welcomePage()->card();
    const ChatColors colours = v.colors();
    // The border colours may be translucent, so the expected pixel is the border laid over the
    // fill. A channel of 200 at alpha 0.5 over 100 gives 200 * 0.5 + 100 * 0.5 = 150.
    auto blend = [](const QColor& over, const QColor& under) {
        const qreal a = over.alphaF();
        return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a),
                                over.greenF() * a + under.greenF() * (1 - a),
                                over.blueF() * a + under.blueF() * (1 - a));
    };
    // The left edge beside the composer, where the card is filled plain.
    const QPoint edge = card->mapTo(&v, QPoint(0, card->height() - 40));
    ASSERT_TRUE(v.state().editing()) << "the editor took the focus";
    EXPECT_TRUE(
        near(pixel(&v, edge), blend(colours.welcomeCardBorderEditing, colours.welcomeCardFill)));
    // Only the flag in the screen state is cleared, which shows that the border follows that flag
    // and not the widget's focus directly.
    v.state().setEditing(false);
    settle();
    EXPECT_TRUE(near(pixel(&v, edge), blend(colours.welcomeCardBorder, colours.welcomeCardFill)));
}

TEST(ChatScreen, WithoutTheWelcomePictureThereIsNoArtwork) {
    EXPECT_FALSE(ChatView::artwork().has_value());
    // Compares addresses, not values: both calls must return a reference to the same stored
    // object, even when it holds no picture.
    EXPECT_EQ(&ChatView::artwork(), &ChatView::artwork()) << "read once, kept";
}
