/*
 * Drives the composer of a shown chat view with synthetic keys, input method events, drops and
 * clicks, then reads the outcome from its widgets and from the shared `chat` controller. Typed
 * text ends up in `chat.draft()`, and the slash menu and the mention list open from that text and
 * take some keys before the editor does. Effects that pass through the event loop are checked
 * after `ChatViewFixture::settle()`. Tests that show a view call `ready()` first, and create any
 * file they need to find before that view appears.
 */
#include "AppTargets.h"
#include "AttachmentChips.h"
#include "ComposerFixture.h"
#include "ModelProbe.h"
#include "PrimaryActionButton.h"
#include "ComposerProgress.h"
#include "FileMentions.h"
#include "SlashSuggestionsList.h"
#include "WindowTaskRow.h"

#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Sends each character with `Qt::Key_unknown`, so the widget gets text but no key code that a list
// or shortcut could react to. Events are settled once, after the last character. A surrogate pair
// would arrive as two separate events, so `text` should stay within single UTF-16 units.
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    ChatViewFixture::settle();
}

// Returns whatever `apps` holds at the moment of the call and ignores the tool, so a test can
// change the list between two openings of the menu.
class FixedTargets : public AppTargets {
public:
    QList<RunningApplication> targets(AppTool) const override { return apps; }
    QList<RunningApplication> apps;
};

// Creates an empty file, or empties an existing one. The parent folders come first because
// `QFile::open` does not create them. A failed `ASSERT_TRUE` leaves only this helper, so the
// calling test would carry on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Drags `urls` over the composer's card and drops them; whether the drop was accepted.
bool dropOnCard(ChatComposer& composer, ChatScreenState& state, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QWidget* card = composer.card();
    const QPoint at(card->width() / 2, 4);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(card, &enter);
    // A non-fatal check, because `ASSERT_*` returns without a value and cannot be used in a
    // function that returns `bool`.
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(state.draggingFiles());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(card, &drop);
    EXPECT_FALSE(state.draggingFiles());
    return drop.isAccepted();
}

} // namespace

using ComposerCardTest = ComposerFixture;

TEST_F(ComposerCardTest, TheLineAboveShowsProgressElseStatusElseNothing) {
    ready();
    ChatView& v = show();
    ChatComposer& c = *v.composer();
    EXPECT_FALSE(c.progressLine()->isVisible());
    EXPECT_FALSE(c.statusRow()->isVisible());

    ManagerChatProbe::setStatus(chat, "「a.txt」无法读取。");
    ManagerChatProbe::setProgress(chat, ChatProgress(ChatProgress::Kind::waiting));
    EXPECT_TRUE(c.statusRow()->isVisible()) << "progress without a start shows the status";
    EXPECT_FALSE(c.progressLine()->isVisible());

    // The start time is the only change, and it swaps the two rows: progress that has a start
    // outranks the status, which is still set.
    ManagerChatProbe::setStartedAt(chat, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(c.progressLine()->isVisible());
    EXPECT_FALSE(c.statusRow()->isVisible());

    ManagerChatProbe::setProgress(chat, std::nullopt);
    ManagerChatProbe::setStatus(chat, QString());
    EXPECT_FALSE(c.progressLine()->isVisible());
    EXPECT_FALSE(c.statusRow()->isVisible());
}

TEST_F(ComposerCardTest, TheWaitingHintAppearsAtTwentySecondsNotAtNineteen) {
    ready();
    ChatView& v = show();
    ComposerProgress& line = *v.composer()->progressLine();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime now = start.addSecs(19);
    // The clock reads `now` by reference, so a later assignment moves the time without waiting;
    // `tick()` then makes the line read it again.
    line.setClock([&now] { return now; });
    ManagerChatProbe::setStartedAt(chat, start);
    ManagerChatProbe::setProgress(chat, ChatProgress(ChatProgress::Kind::waiting));
    ASSERT_TRUE(line.isVisible());
    EXPECT_TRUE(line.hintText().isEmpty());
    EXPECT_EQ(line.timerText(), "0:19");

    now = start.addSecs(20);
    line.tick();
    EXPECT_EQ(line.hintText(), "仍在等候模型结果。回复通过校验后会显示在这里。");
    EXPECT_EQ(line.findChild<QLabel*>("progressTimer")->accessibleName(), "用时 20 秒");

    // A start in the future counts as no time at all.
    now = start.addSecs(-30);
    // The difference of -30 seconds is held at 0, and the hint that appeared at 20 seconds goes
    // away again.
    line.tick();
    EXPECT_EQ(line.findChild<QLabel*>("progressTimer")->accessibleName(), "用时 0 秒");
    EXPECT_TRUE(line.hintText().isEmpty());

    // The clock still stands before the start, so this hint depends on the kind of progress and
    // does not wait for 20 seconds.
    ManagerChatProbe::setProgress(chat, ChatProgress(ChatProgress::Kind::startingCodex));
    EXPECT_EQ(line.hintText(), "正在准备项目和对话上下文。");
}

TEST_F(ComposerCardTest, SlashThenReturnFillsTheCommandAndClosesTheMenu) {
    ready();
    show();
    type(&editor(), "/mo");
    SlashSuggestionsList& menu = *view->composer()->slashMenu();
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.matches().size(), 1);
    QTest::keyClick(&editor(), Qt::Key_Return);
    ChatViewFixture::settle();
    // The menu used up the Return: the command is filled in with a trailing space, no line break
    // is added and nothing is sent.
    EXPECT_EQ(chat.draft(), "/model ");
    EXPECT_EQ(editor().toPlainText(), "/model ");
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(sent, 0);
}

TEST_F(ComposerCardTest, TabFillsTheCommandAndAnInputMethodCompositionKeepsItsKeys) {
    ready();
    show();
    type(&editor(), "/ski");
    QTest::keyClick(&editor(), Qt::Key_Tab);
    ChatViewFixture::settle();
    EXPECT_EQ(chat.draft(), "/skills ");
    EXPECT_EQ(QApplication::focusWidget(), &editor()) << "Tab did not move the focus on";

    editor().selectAll();
    type(&editor(), "/s");
    ASSERT_TRUE(view->composer()->slashMenu()->isVisible());
    // A preedit string without a commit leaves the editor composing. Until the empty commit below
    // ends that, arrow keys belong to the input method, so Down must not move the menu from index
    // 0.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(&editor(), &preedit);
    ASSERT_TRUE(editor().composing());
    QTest::keyClick(&editor(), Qt::Key_Down);
    EXPECT_EQ(view->composer()->slashMenu()->index(), 0) << "the input method's key";
    QInputMethodEvent commit;
    commit.setCommitString(QString());
    QApplication::sendEvent(&editor(), &commit);
}

TEST_F(ComposerCardTest, TabTypesATabAndControlTabMovesTheFocusOn) {
    ready();
    show();
    editor().setFocus();
    // "a" opens neither list, so Tab has no suggestion to fill in and goes into the text.
    type(&editor(), "a");
    QTest::keyClick(&editor(), Qt::Key_Tab);
    ChatViewFixture::settle();
    EXPECT_EQ(chat.draft(), "a\t");
    EXPECT_EQ(QApplication::focusWidget(), &editor());
    // Ctrl+Tab is the focus key here: it types nothing.
    QTest::keyClick(&editor(), Qt::Key_Tab, Qt::ControlModifier);
    ChatViewFixture::settle();
    EXPECT_EQ(chat.draft(), "a\t");
}

TEST_F(ComposerCardTest, TheMenuOnlyTakesKeysWithoutModifiersAndLeavesUnmatchedReturn) {
    ready();
    show();
    type(&editor(), "/x");
    ASSERT_TRUE(view->composer()->slashMenu()->isVisible());
    QTest::keyClick(&editor(), Qt::Key_Return); // nothing matches: a line break
    EXPECT_EQ(chat.draft(), "/x\n");
    ChatViewFixture::settle();
    EXPECT_FALSE(view->composer()->slashMenu()->isVisible());

    editor().selectAll();
    type(&editor(), "/s");
    QTest::keyClick(&editor(), Qt::Key_Down, Qt::AltModifier); // to the editor, not the menu
    EXPECT_EQ(view->composer()->slashMenu()->index(), 0);
    // The same key without Alt moves from 0 to 1, so the index stayed put above because of the
    // modifier and not for lack of a second match.
    QTest::keyClick(&editor(), Qt::Key_Down);
    EXPECT_EQ(view->composer()->slashMenu()->index(), 1);
}

TEST_F(ComposerCardTest, EscapeHidesBothListsUntilTheNextEdit) {
    ready();
    show();
    ChatComposer& c = *view->composer();
    type(&editor(), "/s");
    ASSERT_TRUE(c.slashMenu()->isVisible());
    QTest::keyClick(&editor(), Qt::Key_Escape);
    ChatViewFixture::settle();
    // Escape leaves "/s" in the draft and sets a flag in the view state; typing "t" brings the
    // menu back for the longer text.
    EXPECT_TRUE(view->state().slashDismissed());
    EXPECT_FALSE(c.slashMenu()->isVisible());
    type(&editor(), "t");
    EXPECT_TRUE(c.slashMenu()->isVisible());
    EXPECT_EQ(c.slashMenu()->query(), "/st");

    editor().selectAll();
    type(&editor(), "看 @");
    ASSERT_TRUE(c.mentionList()->isVisible());
    QTest::keyClick(&editor(), Qt::Key_Escape);
    ChatViewFixture::settle();
    EXPECT_FALSE(c.mentionList()->isVisible());
    type(&editor(), "s");
    EXPECT_TRUE(c.mentionList()->isVisible());
    EXPECT_EQ(c.mentionList()->query(), "s");
}

TEST_F(ComposerCardTest, PickingAFileAttachesItAndRemovesTheToken) {
    ready();
    touch(dir.filePath("notes/plan.md"));
    show();
    ChatComposer& c = *view->composer();
    type(&editor(), "看 @plan");
    FileMentions& list = *c.mentionList();
    ASSERT_TRUE(list.isVisible());
    // The search may still be running after typing has settled. Waiting is tied to `searching()`,
    // because a search that had already finished would not signal again and the wait would time
    // out.
    QSignalSpy done(&list, &FileMentions::searchFinished);
    if (list.searching()) {
        ASSERT_TRUE(done.wait(5000));
    }
    ASSERT_EQ(list.items(), QStringList({"notes/plan.md"}));
    QTest::keyClick(&editor(), Qt::Key_Return);
    ChatViewFixture::settle();
    EXPECT_EQ(chat.draft(), "看 ");
    ASSERT_EQ(chat.attachedFiles().size(), 1);
    EXPECT_TRUE(chat.attachedFiles().first().toLocalFile().endsWith("notes/plan.md"));
    EXPECT_FALSE(list.isVisible());
}

TEST_F(ComposerCardTest, ChoosingAToolSetsItAndFinishesOnlyTheSameToken) {
    ready();
    show();
    ChatComposer& c = *view->composer();
    type(&editor(), "@浏览");
    ASSERT_TRUE(c.mentionList()->isVisible());
    QTest::keyClick(&editor(), Qt::Key_Return);
    ChatViewFixture::settle();
    ASSERT_TRUE(chat.tool());
    EXPECT_EQ(chat.tool()->kind(), AppTool::Kind::browser);
    EXPECT_EQ(chat.draft(), "");
    EXPECT_TRUE(c.windowTaskRow()->isVisible());

    // A token that is no longer the one at the caret leaves the draft alone.
    chat.setDraft("@abc");
    // The stale token covers "@ab", 3 characters from position 0, but the draft now holds "@abc";
    // cutting it out blindly would leave a stray "c".
    c.finishMention(FileMention{0, 3, "ab"});
    EXPECT_EQ(chat.draft(), "@abc");
}

TEST_F(ComposerCardTest, RemovingAChipRemovesEveryEqualEntry) {
    ready();
    show();
    const QUrl a = QUrl::fromLocalFile(dir.filePath("a.txt"));
    const QUrl b = QUrl::fromLocalFile(dir.filePath("b.txt"));
    // The same file twice gives a chip for each entry, but removal goes by URL: one click on the
    // first chip takes out both entries of `a` and leaves `b`.
    chat.setAttachedFiles({a, b, a});
    ChatComposer& c = *view->composer();
    ASSERT_TRUE(c.attachmentChips()->isVisible());
    const QList<QToolButton*> removes =
        c.attachmentChips()->findChildren<QToolButton*>("removeChip");
    ASSERT_EQ(removes.size(), 3);
    EXPECT_EQ(removes.first()->accessibleName(), "移除 a.txt");
    removes.first()->click();
    ChatViewFixture::settle();
    EXPECT_EQ(chat.attachedFiles(), QList<QUrl>({b}));
    c.attachmentChips()->findChildren<QToolButton*>("removeChip").first()->click();
    ChatViewFixture::settle();
    EXPECT_TRUE(chat.attachedFiles().isEmpty());
    EXPECT_FALSE(c.attachmentChips()->isVisible());
}

TEST_F(ComposerCardTest, ADropIsAcceptedExactlyWhenAttachTakesAFile) {
    ready();
    touch(dir.filePath("report.txt"));
    show();
    ChatComposer& c = *view->composer();
    // A missing file still passes the drag-enter check inside `dropOnCard`; it is refused only at
    // the drop.
    EXPECT_FALSE(dropOnCard(c, view->state(), {QUrl::fromLocalFile(dir.filePath("gone.txt"))}));
    EXPECT_TRUE(chat.attachedFiles().isEmpty());
    EXPECT_TRUE(c.statusRow()->isVisible()) << "the refusal is shown";

    EXPECT_TRUE(dropOnCard(c, view->state(), {QUrl::fromLocalFile(dir.filePath("report.txt"))}));
    ASSERT_EQ(chat.attachedFiles().size(), 1);
    // The focus request may still be pending or may already have been carried out, so either state
    // counts.
    EXPECT_TRUE(view->state().focusRequest().has_value() ||
                QApplication::focusWidget() == &editor());
}

TEST_F(ComposerCardTest, TheTargetMenuListsTheRunningApplicationsAndAQuitTargetIsCleared) {
    ready();
    FixedTargets targets;
    show();
    ChatComposer& c = *view->composer();
    c.setAppTargets(&targets);
    chat.selectTool(AppTool(AppTool::Kind::computer));
    WindowTaskRow& row = *c.windowTaskRow();
    ASSERT_TRUE(row.isVisible());
    EXPECT_EQ(row.targetMenu()->text(), "选择目标应用");
    // The menu is opened before its actions are read, and again after `targets.apps` changes, so
    // that its rows match the current list. With no applications it holds one placeholder row.
    row.targetMenu()->menu()->popup({0, 0});
    ASSERT_EQ(row.targetMenu()->menu()->actions().size(), 1);
    EXPECT_EQ(row.targetMenu()->menu()->actions().first()->text(), "请先打开目标应用");
    row.targetMenu()->menu()->hide();

    // The second application has no display name, so its row falls back to "应用" and not to
    // "xterm".
    targets.apps = {{4242, "gedit", QStringLiteral("文本编辑器")}, {4343, "xterm", std::nullopt}};
    row.targetMenu()->menu()->popup({0, 0});
    const QList<QAction*> items = row.targetMenu()->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(1)->text(), "应用");
    items.first()->trigger();
    row.targetMenu()->menu()->hide();
    ASSERT_TRUE(chat.toolTarget());
    EXPECT_EQ(chat.toolTarget()->pid, 4242);
    EXPECT_EQ(row.targetMenu()->text(), "文本编辑器");

    // Process 4242 is made up, so the check for a live process is replaced by a flag that the test
    // controls.
    bool running = true;
    row.setLiveness([&running](const RunningApplication&) { return running; });
    const int revision = view->state().targetsRevision();
    row.checkTarget();
    EXPECT_TRUE(chat.toolTarget());
    running = false;
    row.checkTarget();
    EXPECT_FALSE(chat.toolTarget());
    // Exactly one step over both checks: the first, with the process alive, changed nothing, and
    // the second cleared the target.
    EXPECT_EQ(view->state().targetsRevision(), revision + 1);
    EXPECT_EQ(row.targetMenu()->text(), "选择目标应用");
}

TEST_F(ComposerCardTest, AProcessCountsAsRunningOnlyWhileItRunsTheSameProgram) {
    // The test's own process is certain to be alive. Its id under another program name must fail,
    // since systems reuse ids after a process ends, and id 0 fails even with the right name.
    const qint64 self = QCoreApplication::applicationPid();
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(WindowTaskRow::processRuns({self, program, std::nullopt}));
    EXPECT_FALSE(WindowTaskRow::processRuns({self, "another", std::nullopt}));
    EXPECT_FALSE(WindowTaskRow::processRuns({0, program, std::nullopt}));
}

// The whole road from typing to a running turn, through the controller's real `send()`.
TEST_F(ComposerCardTest, TypingAndCtrlReturnStartsATurnWithTheUserRowAndAStopButton) {
    ModelProbe::account(model, QStringLiteral("alice"), QStringLiteral("¥1.00"));
    chat.setAccount(QStringLiteral("alice"));
    ready();
    show({1140, 760}, false);
    type(&editor(), "整理报表");
    ASSERT_EQ(controls().primaryAction()->variant().kind, PrimaryAction::Kind::send);
    QTest::keyClick(&editor(), Qt::Key_Return, Qt::ControlModifier);

    // Checked before settling: the turn starts inside the key event, and running the event loop
    // would already end it.
    EXPECT_TRUE(chat.running());
    ASSERT_TRUE(chat.pendingPrompt());
    EXPECT_EQ(chat.pendingPrompt()->role, ChatEntry::Role::user);
    EXPECT_TRUE(chat.pendingPrompt()->text.startsWith(QStringLiteral("整理报表")));
    EXPECT_EQ(controls().primaryAction()->variant().title, QStringLiteral("停止"));
    EXPECT_TRUE(editor().toPlainText().isEmpty()) << "the composer is emptied";

    // This model has no portal to confirm the account, so the turn ends at its credential step.
    ChatViewFixture::settle();
    EXPECT_FALSE(chat.running());
    EXPECT_FALSE(chat.status().isEmpty());
}
