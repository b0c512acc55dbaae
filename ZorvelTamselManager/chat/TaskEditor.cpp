/*
 * Keeps the text field and the controller's draft equal in both directions, and serves the focus
 * requests held in the screen state. Typing writes the draft, and sync() writes a draft changed
 * elsewhere back into the field; both sides compare first, which ends the loop. A focus request
 * stays in the state until carryOutFocusRequest() finds the editor visible with no modal dialog
 * over its window.
 */
#include "TaskEditor.h"

#include "ChatScreenState.h"
#include "ChatView.h"
#include "ManagerChat.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

namespace {

// Whether a sheet (a modal dialog of `window`) is showing. The window's own `hasSheet` lies
// beyond this library; this is the same test.
bool sheetAttached(const QWidget* window) {
    // Direct children only: a dialog parented to another dialog or to a widget deeper in the
    // window is not counted.
    const QList<QDialog*> dialogs = window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    for (const QDialog* dialog : dialogs) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

} // namespace

TaskEditor::TaskEditor(ChatView& view, QWidget* parent) : QPlainTextEdit(parent), m_view(view) {
    setObjectName(QStringLiteral("TaskEditor"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    // With a clear base colour, the card fill painted by ChatComposer shows through the editor.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);

    ManagerChat& chat = view.chat();
    ChatScreenState& state = view.state();
    connect(&chat, &ManagerChat::draftChanged, this, &TaskEditor::sync);
    connect(&chat, &ManagerChat::quickModeChanged, this, &TaskEditor::sync);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (toPlainText() != m_view.chat().draft())
            m_view.chat().setDraft(toPlainText());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TaskEditor::reportSelection);
    connect(this, &QPlainTextEdit::selectionChanged, this, &TaskEditor::reportSelection);
    connect(&state, &ChatScreenState::focusRequestChanged, this, &TaskEditor::scheduleFocusRequest);
    // A sheet going away is one moment a waiting request can be carried out.
    connect(&state, &ChatScreenState::artifactWorkspaceChanged, this,
            &TaskEditor::scheduleFocusRequest);
    sync();
    scheduleFocusRequest();
}

void TaskEditor::sync() {
    const QString draft = m_view.chat().draft();
    // setPlainText() resets the cursor and the undo history, so it must not run for the user's own
    // typing, when the text already equals the draft.
    if (toPlainText() != draft) {
        setPlainText(draft);
        moveCursor(QTextCursor::End);
    }
    setPlaceholderText(m_view.chat().quickMode() ? QStringLiteral("输入问题，或粘贴文字…")
                                                 : QStringLiteral("输入任务，或将文件拖到这里…"));
}

void TaskEditor::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    m_view.state().setEditing(true);
}

void TaskEditor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    m_view.state().setEditing(false);
}

void TaskEditor::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    // The filter follows the editor into another window, so that the activation heard is that of
    // the window it is in now.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    scheduleFocusRequest();
}

bool TaskEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        scheduleFocusRequest();
    return QPlainTextEdit::eventFilter(watched, event);
}

void TaskEditor::scheduleFocusRequest() {
    // The zero timer waits until the current event is finished, so a dialog that is just closing
    // is no longer counted. Several tries may queue up; those after the first success find no
    // request and return.
    if (m_view.state().focusRequest())
        QTimer::singleShot(0, this, &TaskEditor::carryOutFocusRequest);
}

void TaskEditor::carryOutFocusRequest() {
    ChatScreenState& state = m_view.state();
    if (!state.focusRequest() || !isVisible() || sheetAttached(window()))
        return; // shown again, activated again or a sheet closing brings it back here
    setFocus(Qt::OtherFocusReason);
    state.setFocusRequest(std::nullopt);
}

void TaskEditor::reportSelection() {
    // Start and length, whichever way the user dragged: a selection between positions 3 and 7 is
    // reported as 3 and 4, a bare cursor with length 0.
    const QTextCursor cursor = textCursor();
    m_view.state().setSelection(
        {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
}
