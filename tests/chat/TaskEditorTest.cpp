/*
 * Sends key, input-method, focus and drag events to the task editor and checks what reaches the
 * chat's draft, the send counter, the reported selection and the focus request. Text has to travel
 * both ways: typing arrives in chat.draft(), and chat.setDraft() arrives in the editor. Draft
 * changes are checked at once, while selections and focus requests are carried out on a later turn
 * of the event loop, so settle() must run before they are read. The tests call show() before they
 * touch the editor.
 */
#include "ChatScreenState.h"
#include "ComposerFixture.h"
#include "PrimaryActionButton.h"

#include <QDialog>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

namespace {

// Types `text` key by key, as a keyboard layout that produces these characters would.
void type(QWidget* widget, const QString& text) {
    // The character travels as the event's text and the key code says nothing. A character stored
    // as a surrogate pair would arrive as two events; the callers here pass none.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// An empty preedit together with a commit ends a composition, while a preedit alone keeps it open.
// The default commit is a null string, which leaves the event without one.
void compose(QWidget* editor, const QString& preedit, const QString& commit = {}) {
    QInputMethodEvent event(preedit, {});
    if (!commit.isNull())
        event.setCommitString(commit);
    QApplication::sendEvent(editor, &event);
}

// Drags `data` over the editor and drops it there; returns whether the drop was accepted.
struct DropResult {
    bool entered = false;
    Qt::DropAction enterAction = Qt::IgnoreAction;
    bool dropped = false;
};

// The drop is sent even when the enter event was refused, so the two answers can be checked
// separately. Neither event takes ownership of the data, which has to outlive the call.
DropResult dropOn(QPlainTextEdit& editor, QMimeData* data) {
    // A scroll area such as QPlainTextEdit receives drag and drop through its viewport, not
    // through the outer widget.
    QWidget* target = editor.viewport();
    const QPointF at(10, 10);
    DropResult result;
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    result.entered = enter.isAccepted();
    result.enterAction = enter.dropAction();
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    result.dropped = drop.isAccepted();
    return result;
}

} // namespace

using TaskEditorTest = ComposerFixture;

TEST_F(TaskEditorTest, CtrlReturnSendsOnceWithoutALineBreakAndNothingWhileDisabled) {
    ready();
    show();
    TaskEditor& e = editor();
    ASSERT_EQ(QApplication::focusWidget(), &e);
    type(&e, QStringLiteral("整理"));
    EXPECT_EQ(chat.draft(), "整理");

    QTest::keyClick(&e, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(e.toPlainText(), "整理") << "no line break";
    // The keypad sends a different key code and adds KeypadModifier, so comparing for exactly Ctrl
    // with Key_Return would miss it.
    QTest::keyClick(&e, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(sent, 2) << "the keypad's Enter too";

    // A blank draft: send is disabled and the keys do nothing.
    chat.setDraft(QStringLiteral("   "));
    ASSERT_FALSE(controls().primaryAction()->isEnabled());
    QTest::keyClick(&e, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(e.toPlainText(), "   ");
    EXPECT_EQ(chat.draft(), "   ");

    // Another variant (choose a project) has no shortcut.
    chat.setDraft(QStringLiteral("x"));
    // The draft is not blank here, so an unchanged send count shows that the keys depend on the
    // button's current action and not just on the text.
    model.setAccountState(ManagerModel::AccountState::checking);
    QTest::keyClick(&e, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(e.toPlainText(), "x");

    // A plain Return is the editor's own line break.
    model.setAccountState(ManagerModel::AccountState::signedIn);
    // Sending is possible again, so an unchanged count shows that Return needs Ctrl to send. The
    // outside change put the caret after the x, so the line break follows it.
    QTest::keyClick(&e, Qt::Key_Return);
    EXPECT_EQ(chat.draft(), "x\n");
    EXPECT_EQ(sent, 2);
}

// A typed change goes to the draft, whose change must not be written back into the editor:
// replacing the text would move the caret and empty the undo history.
TEST_F(TaskEditorTest, TypingPublishesWithoutTouchingTheCaretOrTheUndoHistory) {
    show();
    TaskEditor& e = editor();
    type(&e, QStringLiteral("abc"));
    QTextCursor cursor = e.textCursor();
    // Position 1 lies between a and b, so the typed X gives aXbc and the caret belongs at 2, not
    // at the end, 4.
    cursor.setPosition(1);
    e.setTextCursor(cursor);
    type(&e, QStringLiteral("X"));
    EXPECT_EQ(chat.draft(), "aXbc");
    EXPECT_EQ(e.textCursor().position(), 2) << "the caret stays where the typing left it";
    EXPECT_TRUE(e.document()->isUndoAvailable());
    e.undo();
    EXPECT_EQ(chat.draft(), "abc");
}

TEST_F(TaskEditorTest, OutsideReplaceLeavesTheCaretAtTheEndAndNothingToUndo) {
    show();
    TaskEditor& e = editor();
    type(&e, QStringLiteral("旧的文字"));
    ASSERT_TRUE(e.document()->isUndoAvailable());

    chat.setDraft(QStringLiteral("请汇总三个分表😀"));
    EXPECT_EQ(e.toPlainText(), "请汇总三个分表😀");
    // Positions count UTF-16 units: seven Chinese characters plus two units for the emoji give 9.
    EXPECT_EQ(e.textCursor().position(), QStringLiteral("请汇总三个分表😀").size());
    EXPECT_FALSE(e.document()->isUndoAvailable());
    e.undo();
    EXPECT_EQ(chat.draft(), "请汇总三个分表😀");

    // The draft set to exactly what is shown: caret and history stay.
    type(&e, QStringLiteral("。"));
    QTextCursor cursor = e.textCursor();
    cursor.setPosition(2);
    e.setTextCursor(cursor);
    // Clearing first makes the next call a real change. Without it the new text would equal what
    // is shown and the caret would stay at 2.
    chat.setDraft(QString());
    chat.setDraft(QStringLiteral("请汇总三个分表😀。"));
    EXPECT_EQ(e.textCursor().position(), QStringLiteral("请汇总三个分表😀。").size())
        << "an outside change, even back to the same words, puts the caret at the end";
    type(&e, QStringLiteral("好"));
    cursor.setPosition(2);
    e.setTextCursor(cursor);
    chat.setDraft(e.toPlainText());
    EXPECT_EQ(e.textCursor().position(), 2) << "the text it already shows changes nothing";
    EXPECT_TRUE(e.document()->isUndoAvailable());
}

TEST_F(TaskEditorTest, NothingIsWrittenDuringACompositionAndTheCommitIsPublished) {
    show();
    TaskEditor& e = editor();
    type(&e, QStringLiteral("a"));
    ASSERT_EQ(chat.draft(), "a");
    // Lets the caret after the a, {1, 0}, be reported before the composition starts; that value is
    // expected to stay in place until the commit.
    ChatViewFixture::settle();
    int drafts = 0;
    QObject::connect(&chat, &ManagerChat::draftChanged, [&] { ++drafts; });

    compose(&e, QStringLiteral("ni"));
    compose(&e, QStringLiteral("nihao"));
    EXPECT_TRUE(e.composing());
    EXPECT_EQ(drafts, 0);
    EXPECT_EQ(chat.draft(), "a");

    // An outside change meanwhile is not applied; the committed text wins.
    chat.setDraft(QStringLiteral("外部"));
    EXPECT_EQ(e.toPlainText(), "a");
    ChatViewFixture::settle();
    const EditorSelection during = view->state().selection();

    // The commit inserts two characters at position 1, so the text is three long, the caret ends
    // at 3, and the outside draft is overwritten.
    compose(&e, QString(), QStringLiteral("你好"));
    EXPECT_FALSE(e.composing());
    EXPECT_EQ(chat.draft(), "a你好");
    EXPECT_EQ(e.toPlainText(), "a你好");
    EXPECT_EQ(during, (EditorSelection{1, 0})) << "no selection was reported while composing";
    ChatViewFixture::settle();
    EXPECT_EQ(view->state().selection(), (EditorSelection{3, 0}));
}

TEST_F(TaskEditorTest, SelectionIsReportedOnceSettled) {
    show();
    TaskEditor& e = editor();
    chat.setDraft(QStringLiteral("整理 @sales 报表"));
    ChatViewFixture::settle();
    QList<EditorSelection> reported;
    QObject::connect(&view->state(), &ChatScreenState::selectionChanged,
                     [&] { reported.append(view->state().selection()); });
    QTextCursor cursor = e.textCursor();
    cursor.setPosition(1);
    e.setTextCursor(cursor);
    cursor.setPosition(3);
    // Anchor 3 and caret 9 span the six characters of @sales, reported as start 3 and length 6.
    // The earlier move to 1 must not be reported on its own.
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    e.setTextCursor(cursor);
    EXPECT_TRUE(reported.isEmpty()) << "not before the next turn";
    ChatViewFixture::settle();
    EXPECT_EQ(reported, QList<EditorSelection>{(EditorSelection{3, 6})});
}

TEST_F(TaskEditorTest, EditingSurvivesAMenuAndAnotherWindowButNotAnotherControl) {
    ChatView& v = show();
    TaskEditor& e = editor();
    ASSERT_TRUE(e.hasFocus());
    ASSERT_TRUE(v.state().editing());

    // These focus events are sent by hand while the real focus stays put, so they differ from a
    // real loss of focus by the reason they carry.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(&e, &popup);
    EXPECT_TRUE(v.state().editing()) << "a menu";
    QFocusEvent windowSwitch(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&e, &windowSwitch);
    EXPECT_TRUE(v.state().editing()) << "another window";

    auto* other = new QPushButton(QStringLiteral("other"), &v);
    other->show();
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(v.state().editing());
    e.setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(v.state().editing());
}

TEST_F(TaskEditorTest, FocusRequestWaitsBehindAModalDialog) {
    ChatView& v = show();
    TaskEditor& e = editor();
    auto* other = new QPushButton(QStringLiteral("other"), &v);
    other->show();
    other->setFocus();
    ChatViewFixture::settle();

    QDialog dialog(&v);
    // open() returns at once, unlike exec(), so the test can go on while the dialog blocks the
    // view.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.open();
    ChatViewFixture::settle();
    v.focusStep();
    ChatViewFixture::settle();
    EXPECT_TRUE(v.state().focusRequest()) << "still pending behind the dialog";
    EXPECT_NE(v.focusWidget(), &e);

    // No second focusStep() follows: the earlier request has to survive the dialog and be carried
    // out now.
    dialog.reject();
    v.activateWindow();
    ChatViewFixture::settle();
    EXPECT_FALSE(v.state().focusRequest());
    EXPECT_EQ(v.focusWidget(), &e);
}

TEST_F(TaskEditorTest, OnlyTheNewerOfTwoFocusRequestsIsCarriedOut) {
    ChatView& v = show();
    TaskEditor& e = editor();
    auto* other = new QPushButton(QStringLiteral("other"), &v);
    other->show();
    other->setFocus();
    v.focusStep();
    const std::optional<QUuid> first = v.state().focusRequest();
    v.focusStep();
    const std::optional<QUuid> second = v.state().focusRequest();
    ASSERT_NE(first, second);
    // Connected after both requests were made, so setting them is not counted; a count of 1 is the
    // single clearing.
    int cleared = 0;
    QObject::connect(&v.state(), &ChatScreenState::focusRequestChanged, [&] { ++cleared; });
    ChatViewFixture::settle();
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(v.state().focusRequest());
    EXPECT_EQ(v.focusWidget(), &e);
}

TEST_F(TaskEditorTest, DroppedFilesGoToAttachAndLeaveTheTextAlone) {
    ready();
    show();
    TaskEditor& e = editor();
    chat.setDraft(QStringLiteral("看看这个"));
    const QString file = dir.filePath(QStringLiteral("sales.xlsx"));
    QFile(file).open(QIODevice::WriteOnly);

    auto files = [&] {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file)});
        // The path is added as text too, which a plain editor would insert; the later text checks
        // show that the URLs take precedence.
        data->setText(file);
        return data;
    };
    std::unique_ptr<QMimeData> first(files());
    DropResult result = dropOn(e, first.get());
    EXPECT_TRUE(result.entered);
    EXPECT_EQ(result.enterAction, Qt::CopyAction);
    EXPECT_TRUE(result.dropped);
    EXPECT_EQ(chat.attachedFiles(), QList<QUrl>{QUrl::fromLocalFile(file)});
    EXPECT_EQ(e.toPlainText(), "看看这个");

    std::unique_ptr<QMimeData> again(files());
    EXPECT_TRUE(dropOn(e, again.get()).dropped) << "an attached file still counts";

    // Quick mode refuses the drop and says why.
    chat.setQuickMode(true);
    std::unique_ptr<QMimeData> quick(files());
    // dropOn() sends the drop whatever the enter answer was, so this checks the refusal at the
    // drop itself.
    EXPECT_FALSE(dropOn(e, quick.get()).dropped);
    EXPECT_EQ(chat.status(), "请切到「项目任务」后拖入文件。");
    EXPECT_EQ(e.toPlainText(), "看看这个");

    // Plain text is the editor's own drop.
    chat.setQuickMode(false);
    QMimeData text;
    text.setText(QStringLiteral("文字"));
    EXPECT_TRUE(dropOn(e, &text).dropped);
    EXPECT_TRUE(e.toPlainText().contains(QStringLiteral("文字")));
}

TEST_F(TaskEditorTest, PlaceholderFollowsTheModeAndTheEditorHasItsName) {
    show();
    TaskEditor& e = editor();
    EXPECT_EQ(e.placeholderText(), "输入任务，或将文件拖到这里…");
    chat.setQuickMode(true);
    EXPECT_EQ(e.placeholderText(), "输入问题，或粘贴文字…");
    EXPECT_EQ(e.accessibleName(), "任务内容");
}
