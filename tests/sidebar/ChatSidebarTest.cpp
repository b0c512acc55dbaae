/*
 * Drives a ChatSidebar on a real ManagerChat and checks what a mouse user, a screen reader and the
 * layout get from it. The value tests call static helpers without a window. The fixture tests seed
 * threads through ManagerChatProbe, open the sidebar with show(), act on its buttons or on the
 * controller, and compare both sides afterwards. A settle() normally stands between an action and
 * the reading of rows, texts or geometry. Threads are matched by id, so the local ChatThread
 * values remain usable for comparison after the controller's own state has changed.
 */
#include "AccessibleAction.h"
#include "ChatSidebar.h"
#include "ChatViewFixture.h"
#include "ModelProbe.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Having archivedAt set is what makes a thread archived. The time itself is not compared anywhere
// here, so the current one will do.
ChatThread archivedThread(const QString& title) {
    ChatThread t = thread(title);
    t.archivedAt = QDateTime::currentDateTimeUtc();
    return t;
}

// One sidebar on the real controller, 214 wide in a window of its own.
class ChatSidebarTest : public ::testing::Test {
public:
    // Builds the sidebar when called, so threads seeded earlier are present from its first layout
    // and later ones test live updates. The fixture owns the widget; a second call would replace
    // it and leave the earlier reference dangling. The wait for exposure matters because
    // visibility and geometry are read afterwards. Both callbacks just count, which lets a test
    // check how often they ran as well as whether they did.
    ChatSidebar& show() {
        sidebar = std::make_unique<ChatSidebar>(
            model, chat, [this] { ++settingsOpened; }, [this] { ++focusRequests; });
        sidebar->resize(214, 700);
        sidebar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
        settle();
        return *sidebar;
    }
    static void settle() { ChatViewFixture::settle(); }

    // Builds the expected ids in the order written, so a comparison with rowIDs() checks order and
    // stray rows as well as membership.
    QList<QUuid> ids(std::initializer_list<const ChatThread*> threads) {
        QList<QUuid> result;
        for (const ChatThread* t : threads)
            result.append(t->id);
        return result;
    }

    // The order of these members matters. The model is built from the settings, the controller
    // from the model, directory and services, and the sidebar from the model and controller.
    // Destruction runs in reverse, so the sidebar goes while the objects it was given are still
    // alive.
    QTemporaryDir dir;
    TempSettings settings;
    TestModel model{settings.open()};
    IdleTurnServices services;
    ManagerChat chat{model, dir.path(), services.services()};
    std::unique_ptr<ChatSidebar> sidebar;
    int settingsOpened = 0;
    int focusRequests = 0;
};

} // namespace

TEST(ChatSidebarValues, VisibleThreadsFilterByArchiveKeepingStoredOrder) {
    // Recent and archived threads alternate, so the expected results are a, c and b, d. A filter
    // that kept the right threads but reordered them would fail on the positions.
    const ChatThread a = thread("a"), b = archivedThread("b"), c = thread("c"),
                     d = archivedThread("d");
    const QList<ChatThread> all = {a, b, c, d};
    const QList<ChatThread> recent = ChatSidebar::visibleThreads(all, false);
    const QList<ChatThread> archived = ChatSidebar::visibleThreads(all, true);
    // The size is asserted, not just expected, because at(0) and at(1) below need two elements.
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent.at(0).id, a.id);
    EXPECT_EQ(recent.at(1).id, c.id);
    ASSERT_EQ(archived.size(), 2);
    EXPECT_EQ(archived.at(0).id, b.id);
    EXPECT_EQ(archived.at(1).id, d.id);
}

TEST(ChatSidebarValues, AccountLabelForEachAccountState) {
    // A missing name and an empty name both mean signed out, and a missing balance falls back to a
    // general text. The accessible name leaves the amount out: alice with ¥12.50 is still
    // announced without the figure.
    struct Case {
        std::optional<QString> name, balance;
        QString initial, first, second, accessible;
    };
    // The initial is upper-cased where the script has case, so alice gives A, while 张 stays as it
    // is. The emoji takes two QChars in a QString, so taking just the first QChar would yield half
    // a character; the whole code point is expected.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "", "登录账号", "账号与余额", "登录 Zorvel Tamsel 账号"},
        {QString(), QStringLiteral("¥3.00"), "", "登录账号", "余额 ¥3.00",
         "登录 Zorvel Tamsel 账号"},
        {QStringLiteral("alice"), std::nullopt, "A", "alice", "账号与余额", "alice，账号与余额"},
        {QStringLiteral("alice"), QStringLiteral("¥12.50"), "A", "alice", "余额 ¥12.50",
         "alice，账号与余额"},
        {QStringLiteral("张三"), QStringLiteral("¥0.00"), "张", "张三", "余额 ¥0.00",
         "张三，账号与余额"},
        {QString::fromUtf8("😀bob"), std::nullopt, QString::fromUtf8("😀"), QString::fromUtf8("😀bob"),
         "账号与余额", QString::fromUtf8("😀bob，账号与余额")},
    };
    for (const Case& c : cases) {
        const ChatSidebar::AccountLabel label = ChatSidebar::AccountLabel::of(c.name, c.balance);
        EXPECT_EQ(label.initial, c.initial) << c.first.toStdString();
        EXPECT_EQ(label.name, c.first);
        EXPECT_EQ(label.balance, c.second);
        EXPECT_EQ(label.accessibleName, c.accessible);
    }
}

TEST(ChatSidebarValues, PaletteByAppearanceAndContrast) {
    // The first argument chooses dark; the optional second one asks for more contrast, which is
    // checked through the stronger edge.
    const auto light = ChatSidebar::Colours::forAppearance(false);
    const auto dark = ChatSidebar::Colours::forAppearance(true);
    EXPECT_EQ(light.panel, QColor::fromRgbF(0.933f, 0.937f, 0.949f));
    EXPECT_EQ(dark.ink, QColor::fromRgbF(0.94f, 0.94f, 0.94f));
    EXPECT_EQ(dark.accent, QColor::fromRgbF(0.68f, 0.74f, 1.0f));
    // The tolerance admits an alpha rounded to 8 bits: 0.12 becomes 31/255, about 0.1216.
    EXPECT_NEAR(light.edge.alphaF(), 0.12, 0.002);
    // rgb() leaves the alpha out, so this compares the colour channels alone and the two differing
    // alphas do not matter.
    EXPECT_EQ(light.edge.rgb(), light.ink.rgb()) << "the edge is the ink, faint";
    EXPECT_NEAR(ChatSidebar::Colours::forAppearance(true, true).edge.alphaF(), 0.29, 0.002);
}

TEST_F(ChatSidebarTest, RecentAndArchivedListsAndTheirHeadings) {
    const ChatThread a = thread("a"), b = archivedThread("b"), c = thread("c");
    ManagerChatProbe::setThreads(chat, {a, b, c});
    ChatSidebar& s = show();
    EXPECT_EQ(s.rowIDs(), ids({&a, &c}));
    // The switch is labelled with the list it leads to, not the one on show, so the recent list
    // carries the archived label and the other way round.
    EXPECT_EQ(s.listSwitch()->text(), "已归档");
    EXPECT_TRUE(s.emptyText().isEmpty());
    EXPECT_EQ(s.archiveButton(a.id)->toolTip(), "归档对话");
    EXPECT_EQ(s.archiveButton(a.id)->accessibleName(), "归档：a");

    s.listSwitch()->click();
    settle();
    EXPECT_TRUE(s.showArchived());
    EXPECT_EQ(s.rowIDs(), ids({&b}));
    EXPECT_EQ(s.listSwitch()->text(), "返回最近");
    EXPECT_EQ(s.archiveButton(b.id)->toolTip(), "恢复到最近对话");
    EXPECT_EQ(s.archiveButton(b.id)->accessibleName(), "恢复：b");
    // Rows exist for the list on show alone. A thread of the other list gives null, not a hidden
    // row, so widgets have to be looked up again after a switch.
    EXPECT_EQ(s.row(a.id), nullptr);
    // The rows are laid out top to bottom in list order.
    s.listSwitch()->click();
    settle();
    EXPECT_LT(s.row(a.id)->y(), s.row(c.id)->y());
    EXPECT_TRUE(s.row(a.id)->isVisible() && s.row(c.id)->isVisible());
}

TEST_F(ChatSidebarTest, ArchiveAndRestoreMoveTheRowBetweenTheLists) {
    const ChatThread a = thread("a"), b = archivedThread("b"), c = thread("c");
    ManagerChatProbe::setThreads(chat, {a, b, c});
    ChatSidebar& s = show();

    s.archiveButton(a.id)->click();
    settle();
    // Archiving changes the thread's state but not its place in the controller's list: a stays at
    // index 0. That is why it comes back ahead of b in the archived list and ahead of c once
    // restored.
    EXPECT_TRUE(chat.threads().at(0).archived());
    EXPECT_EQ(s.rowIDs(), ids({&c})) << "gone from the recent list";
    EXPECT_FALSE(s.showArchived()) << "the list shown stays";

    s.listSwitch()->click();
    settle();
    EXPECT_EQ(s.rowIDs(), ids({&a, &b})) << "stored order";
    // The same accessor now returns a button that restores, because a's row belongs to the
    // archived list.
    s.archiveButton(a.id)->click();
    settle();
    EXPECT_FALSE(chat.threads().at(0).archived());
    EXPECT_EQ(s.rowIDs(), ids({&b}));
    EXPECT_TRUE(s.showArchived());

    s.listSwitch()->click();
    settle();
    EXPECT_EQ(s.rowIDs(), ids({&a, &c}));
}

TEST_F(ChatSidebarTest, ArchivingTheSelectedConversationLeavesNoneSelected) {
    const ChatThread a = thread("a", {entry(ChatEntry::Role::user, "hi")});
    ManagerChatProbe::setThreads(chat, {a});
    ChatSidebar& s = show();
    s.titleButton(a.id)->click();
    settle();
    ASSERT_EQ(chat.selectedID(), a.id);
    // The draft is written after the row was opened, so finding it empty later shows that
    // archiving cleared it and not that it was never there.
    chat.setDraft(QStringLiteral("草稿"));
    s.archiveButton(a.id)->click();
    settle();
    EXPECT_FALSE(chat.selectedID());
    EXPECT_TRUE(chat.draft().isEmpty());
    // The count runs over the whole test, so it also shows that opening the row asked for no
    // focus.
    EXPECT_EQ(focusRequests, 0) << "the composer is not given the focus";
}

TEST_F(ChatSidebarTest, EmptyListTexts) {
    ChatSidebar& s = show();
    EXPECT_EQ(s.emptyText(), "暂无对话");
    s.listSwitch()->click();
    settle();
    EXPECT_EQ(s.emptyText(), "暂无已归档对话");
    // Recent conversations only: the archived list is still empty.
    ManagerChatProbe::setThreads(chat, {thread("a")});
    // The new thread arrives while the archived list is on show. The text has to follow the list
    // shown, not the total number of threads.
    settle();
    EXPECT_EQ(s.emptyText(), "暂无已归档对话");
    s.listSwitch()->click();
    settle();
    EXPECT_TRUE(s.emptyText().isEmpty());
}

TEST_F(ChatSidebarTest, SelectingARowOpensItAndMarksIt) {
    const ChatThread a = thread("a"), b = archivedThread("b");
    ManagerChatProbe::setThreads(chat, {a, b});
    ChatSidebar& s = show();
    s.titleButton(a.id)->click();
    settle();
    EXPECT_EQ(chat.selectedID(), a.id);
    EXPECT_TRUE(s.titleButton(a.id)->isChecked());
    // Clicking the selected one again changes nothing; it stays marked.
    chat.setDraft(QStringLiteral("留着"));
    // A plain checkable button would turn itself off on a second click, so the mark has to be kept
    // deliberately. The draft entered just before shows that unsent text survives the click.
    s.titleButton(a.id)->click();
    settle();
    EXPECT_EQ(chat.selectedID(), a.id);
    EXPECT_EQ(chat.draft(), "留着");
    EXPECT_TRUE(s.titleButton(a.id)->isChecked());
    // An archived conversation opens like any other.
    s.listSwitch()->click();
    settle();
    s.titleButton(b.id)->click();
    settle();
    EXPECT_EQ(chat.selectedID(), b.id);
    EXPECT_TRUE(s.titleButton(b.id)->isChecked());
}

TEST_F(ChatSidebarTest, AScreenReaderOpensARowAndCannotUnmarkTheSelectedOne) {
    const ChatThread a = thread("a"), b = thread("b");
    ManagerChatProbe::setThreads(chat, {a, b});
    ChatSidebar& s = show();
    // This route toggles the button without a `clicked` signal, so a row that opened on `clicked`
    // alone would fail here while passing the mouse tests.
    ASSERT_TRUE(activateAccessibly(s.titleButton(b.id)));
    settle();
    EXPECT_EQ(chat.selectedID(), b.id);
    EXPECT_TRUE(s.titleButton(b.id)->isChecked());
    // The second activation would uncheck an ordinary button. The assertion that an action ran is
    // essential: if nothing had happened, the checks below would still pass on the state left by
    // the first activation.
    ASSERT_TRUE(activateAccessibly(s.titleButton(b.id)));
    settle();
    EXPECT_EQ(chat.selectedID(), b.id);
    EXPECT_TRUE(s.titleButton(b.id)->isChecked());
    EXPECT_FALSE(s.titleButton(a.id)->isChecked());
}

TEST_F(ChatSidebarTest, WhileATurnRunsRowsAndWorkControlsAreDisabled) {
    const ChatThread a = thread("a"), b = thread("b"), c = archivedThread("c");
    ManagerChatProbe::setThreads(chat, {a, b, c});
    ChatSidebar& s = show();
    ManagerChatProbe::setRunning(chat, true);
    settle();
    // Qt reports a button inside a disabled parent as disabled too, so these checks hold whether
    // the row or its buttons were switched off.
    for (const ChatThread* t : {&a, &b}) {
        EXPECT_FALSE(s.row(t->id)->isEnabled());
        EXPECT_FALSE(s.titleButton(t->id)->isEnabled());
        EXPECT_FALSE(s.archiveButton(t->id)->isEnabled());
    }
    EXPECT_FALSE(s.newChatButton()->isEnabled());
    EXPECT_FALSE(s.folderButton()->isEnabled());
    EXPECT_FALSE(s.settingsButton()->isEnabled());
    // Browsing the lists and reaching the account stay possible during a turn, so a blanket
    // disabling of the sidebar would be wrong.
    EXPECT_TRUE(s.listSwitch()->isEnabled());
    EXPECT_TRUE(s.accountButton()->isEnabled());

    // The switch still works, and the archived rows come disabled too.
    s.listSwitch()->click();
    settle();
    ASSERT_EQ(s.rowIDs(), ids({&c}));
    EXPECT_FALSE(s.archiveButton(c.id)->isEnabled());
    // A mouse event is sent because click() on a disabled button returns at once. Index 2 is c in
    // stored order, and its still being archived shows that the press restored nothing.
    QTest::mouseClick(s.archiveButton(c.id), Qt::LeftButton);
    EXPECT_TRUE(chat.threads().at(2).archived());

    ManagerChatProbe::setRunning(chat, false);
    settle();
    EXPECT_TRUE(s.archiveButton(c.id)->isEnabled());
    EXPECT_TRUE(s.newChatButton()->isEnabled());
}

TEST_F(ChatSidebarTest, AccountRowShowsTheAccountAndOpensThePortal) {
    ChatSidebar& s = show();
    EXPECT_EQ(s.accountLabel().name, "登录账号");
    EXPECT_TRUE(s.accountLabel().initial.isEmpty()) << "the person symbol";
    EXPECT_EQ(s.accountButton()->accessibleName(), "登录 Zorvel Tamsel 账号");

    // The account arrives after the sidebar is on screen, so the row has to update itself; a label
    // read once at construction would fail.
    ModelProbe::account(model, QStringLiteral("alice"), QStringLiteral("¥12.50"));
    settle();
    EXPECT_EQ(s.accountLabel().initial, "A");
    EXPECT_EQ(s.accountLabel().balance, "余额 ¥12.50");
    EXPECT_EQ(s.accountButton()->accessibleName(), "alice，账号与余额");
}

TEST_F(ChatSidebarTest, QuickModeHasNoFolderSection) {
    ChatSidebar& s = show();
    EXPECT_TRUE(s.folderSection()->isVisible());
    // Measured in sidebar coordinates, since the switch's own y is relative to its parent and
    // might not change when the section above disappears. It has to be taken before quick mode is
    // turned on.
    const int withFolder = s.listSwitch()->mapTo(&s, QPoint()).y();
    chat.setQuickMode(true);
    settle();
    EXPECT_FALSE(s.folderSection()->isVisible());
    EXPECT_LT(s.listSwitch()->mapTo(&s, QPoint()).y(), withFolder)
        << "the list heading follows the new-conversation button";
    chat.setQuickMode(false);
    settle();
    EXPECT_TRUE(s.folderSection()->isVisible());
}

TEST_F(ChatSidebarTest, FolderButtonNamesTheFolderAndShowsItsPath) {
    ChatSidebar& s = show();
    EXPECT_EQ(s.folderButton()->accessibleName(), "选择文件夹");
    EXPECT_EQ(s.folderButton()->toolTip(), "选择本地项目文件夹");
    ChatThread project = thread("p");
    // The name holds characters that Qt treats specially: a tag would make a tooltip rich text,
    // and & marks a mnemonic in button text. The accessible name is the last path component
    // unchanged, while the tooltip must hold the escaped form. Nothing in the test creates this
    // folder.
    project.project = QUrl::fromLocalFile(QStringLiteral("/tmp/<b>季度 & 报表"));
    ManagerChatProbe::setThreads(chat, {project});
    chat.select(project.id);
    settle();
    EXPECT_EQ(s.folderButton()->accessibleName(), "<b>季度 & 报表");
    // The full path as the tooltip, shown literally, never as markup.
    EXPECT_TRUE(s.folderButton()->toolTip().contains("&lt;b&gt;"));
    EXPECT_TRUE(s.folderButton()->toolTip().contains("/tmp/"));
}

TEST_F(ChatSidebarTest, NewConversationAndSettings) {
    const ChatThread a = thread("a");
    ManagerChatProbe::setThreads(chat, {a});
    ChatSidebar& s = show();
    // A conversation is opened first so that the new-conversation button has a selection to drop.
    s.titleButton(a.id)->click();
    settle();
    s.newChatButton()->click();
    // There is no settle() after the click, so the selection must be dropped and the focus
    // requested before click() returns.
    EXPECT_FALSE(chat.selectedID());
    EXPECT_EQ(focusRequests, 1);
    EXPECT_EQ(s.newChatButton()->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    s.settingsButton()->click();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(s.settingsButton()->accessibleName(), "模型接入与设置");
    EXPECT_EQ(s.settingsButton()->toolTip(), "设置");
    EXPECT_EQ(s.settingsButton()->size(), QSize(28, 30));
}

TEST_F(ChatSidebarTest, TitlesAreShownAsPlainText) {
    const ChatThread a = thread(QStringLiteral("<img src=x>&报表"));
    ManagerChatProbe::setThreads(chat, {a});
    ChatSidebar& s = show();
    // The accessible name carries the title exactly as stored. The tooltip is different: Qt would
    // render a tag there as rich text, so it must not appear unescaped.
    EXPECT_EQ(s.titleButton(a.id)->accessibleName(), a.title);
    EXPECT_FALSE(s.titleButton(a.id)->toolTip().contains("<img")) << "escaped";
    EXPECT_EQ(s.archiveButton(a.id)->accessibleName(), "归档：" + a.title);
}

TEST_F(ChatSidebarTest, RailMeasures) {
    const ChatThread a = thread("a");
    ManagerChatProbe::setThreads(chat, {a});
    ChatSidebar& s = show();
    // 15 in from both sides of the 214-wide rail.
    EXPECT_EQ(s.newChatButton()->mapTo(&s, QPoint()).x(), 15);
    // The margins take 30 from the 214, leaving 184 for full-width controls.
    EXPECT_EQ(s.newChatButton()->size(), QSize(214 - 30, 36));
    EXPECT_EQ(s.folderButton()->size(), QSize(214 - 30, 32));
    EXPECT_EQ(s.titleButton(a.id)->height(), 31);
    EXPECT_EQ(s.archiveButton(a.id)->size(), QSize(23, 27));
    // Title, a gap of 2 and the 23-wide archive button fill those 184 exactly, which makes the
    // title 159 wide.
    EXPECT_EQ(s.titleButton(a.id)->width() + 2 + 23, 214 - 30);
    // The mapped point (0, 40) below relies on this height to be the button's lower edge. At the
    // 700 height set in show(), the account button spans 648 to 688.
    EXPECT_EQ(s.accountButton()->height(), 40);
    // The account row sits 12 above the bottom.
    EXPECT_EQ(s.height() - s.accountButton()->mapTo(&s, QPoint(0, 40)).y(), 12);
    // The brand row leads: the mark 22 below the top, 29 square.
    auto* mark = s.findChild<QWidget*>(QStringLiteral("ZorvelSidebarMark"));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->size(), QSize(29, 29));
    // The mark starts 3 further in than the other controls, at x 18.
    EXPECT_EQ(mark->mapTo(&s, QPoint()), QPoint(15 + 3, 22));
}

TEST_F(ChatSidebarTest, RowsAreBuiltOnlyNearTheVisiblePart) {
    QList<ChatThread> many;
    for (int i = 0; i < 400; ++i)
        many.append(thread(QStringLiteral("对话 %1").arg(i)));
    ManagerChatProbe::setThreads(chat, many);
    ChatSidebar& s = show();
    // Counts the title buttons that exist in the widget tree, found by object name, after letting
    // a preceding scroll take effect.
    const auto built = [&s] {
        settle();
        return s.findChildren<QAbstractButton*>(QStringLiteral("conversationTitle")).size();
    };
    // rowIDs() describes the list and not the widgets, so it holds all 400 ids although few rows
    // are built.
    EXPECT_EQ(s.rowIDs().size(), 400) << "the whole list, in order";
    EXPECT_EQ(s.rowIDs().first(), many.first().id);
    // At 34 per row, a 700-high sidebar has room for about 20 rows. The bounds of 10 and 60 leave
    // space for a margin of rows around the visible part without allowing the full list.
    EXPECT_GT(built(), 10);
    EXPECT_LT(built(), 60) << "not all 400 up front";
    ASSERT_TRUE(s.row(many.first().id));
    // Null here means not built yet, although the id is in rowIDs(). Callers of row() have to
    // allow for that.
    EXPECT_EQ(s.row(many.last().id), nullptr);
    EXPECT_EQ(s.row(many.at(5).id)->y(), 5 * 34) << "31 high, 3 apart";

    // The scroll range covers every row; scrolling to the end builds the last ones.
    auto* list = s.findChild<QScrollArea*>(QStringLiteral("conversationList"));
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    // Maximum plus viewport height is the height of the content: 400 × 34 − 3 = 13597, as no gap
    // follows the last row. It must be right before the rows exist, or the end could not be
    // reached by scrolling.
    EXPECT_EQ(bar->maximum() + list->viewport()->height(), 400 * 34 - 3);
    bar->setValue(bar->maximum());
    EXPECT_LT(built(), 60);
    ASSERT_TRUE(s.row(many.last().id));
    EXPECT_TRUE(s.row(many.last().id)->isVisible());
    EXPECT_EQ(s.row(many.first().id), nullptr) << "far above: dropped";
    // QRect::bottom() is the last row of pixels inside, hence the + 1. The last row starts at 399
    // × 34 = 13566 and its 31 end at 13597.
    EXPECT_EQ(s.row(many.last().id)->geometry().bottom() + 1, 400 * 34 - 3);

    // A row built late is as current as the others: selected and disabled while a turn runs.
    chat.select(many.at(390).id);
    ManagerChatProbe::setRunning(chat, true);
    settle();
    bar->setValue(0);
    settle();
    bar->setValue(bar->maximum());
    settle();
    ASSERT_TRUE(s.titleButton(many.at(390).id));
    EXPECT_TRUE(s.titleButton(many.at(390).id)->isChecked());
    EXPECT_FALSE(s.row(many.at(390).id)->isEnabled());
}

TEST_F(ChatSidebarTest, LongTitleEndsInAnEllipsisAndKeepsTheArchiveButton) {
    const QString longTitle = QString(60, QChar(u'长')) + QStringLiteral("尾");
    // The second title begins with the whole of the first, and both are far too long for the row,
    // so both must be cut at the same place and look identical.
    const ChatThread a = thread(longTitle), b = thread(longTitle + QString(40, QChar(u'更')));
    ManagerChatProbe::setThreads(chat, {a, b});
    ChatSidebar& s = show();
    for (const ChatThread* t : {&a, &b}) {
        QAbstractButton* title = s.titleButton(t->id);
        QAbstractButton* archive = s.archiveButton(t->id);
        ASSERT_TRUE(title && archive);
        const QRect button(archive->mapTo(&s, QPoint()), archive->size());
        EXPECT_TRUE(QRect(15, 0, 214 - 30, s.height()).contains(button)) << "whole and in the rail";
        EXPECT_TRUE(archive->isVisible());
        // right() is the last column inside the title. With the gap of 2, the archive button's
        // left is right() + 3, and the two sides are then equal; a narrower gap or an overlap
        // fails.
        EXPECT_LE(title->geometry().right() + 2, archive->geometry().left() - 1);
        EXPECT_EQ(title->accessibleName(), t->title) << "the whole title for a screen reader";
    }
    // Cut at the row's end with the text's padding kept, the same for any longer title: what is
    // drawn ends 8 before the edge, and the last thing drawn is the ellipsis.
    const QImage first = s.titleButton(a.id)->grab().toImage();
    const QImage second = s.titleButton(b.id)->grab().toImage();
    EXPECT_EQ(first, second);
    // Sampled 2 pixels from the right edge, inside the padding where no text may be drawn, to get
    // the plain fill.
    const QRgb background = first.pixel(first.width() - 2, first.height() / 2);
    // Ends as the rightmost column with a pixel more than 40 grey levels from the background. The
    // break leaves the inner loop alone, so later columns still overwrite the value. If nothing is
    // drawn it stays −1 and fails the lower bound below.
    int lastInk = -1;
    for (int x = 0; x < first.width(); ++x) {
        for (int y = 0; y < first.height(); ++y) {
            const QRgb pixel = first.pixel(x, y);
            if (qAbs(qGray(pixel) - qGray(background)) > 40) {
                lastInk = x;
                break;
            }
        }
    }
    // The image is in device pixels, so logical distances are scaled: the padding of 8 is 16
    // pixels at a ratio of 2. At a ratio of 1 the last ink must lie between columns 129 and 151 of
    // 159.
    const int dpr = qRound(first.devicePixelRatio());
    EXPECT_LE(lastInk, first.width() - 8 * dpr);
    EXPECT_GE(lastInk, first.width() - 30 * dpr) << "the text fills the row up to its end";
    // An ellipsis is three dots on the text's middle line: low ink, unlike the last full glyph.
    int dotsColumns = 0;
    // Walks left over the last 12 logical columns and counts those with some ink but at most 3
    // logical pixels of it. A column crossing a tall stroke holds more and is not counted.
    for (int x = lastInk; x > lastInk - 12 * dpr; --x) {
        int inked = 0;
        for (int y = 0; y < first.height(); ++y)
            inked += qAbs(qGray(first.pixel(x, y)) - qGray(background)) > 40 ? 1 : 0;
        dotsColumns += inked > 0 && inked <= 3 * dpr ? 1 : 0;
    }
    EXPECT_GE(dotsColumns, 3) << "dots, not the cut end of a character";
}
