#include "TaskEditor.h"

#include "ChatScreenState.h"
#include "ChatView.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "Sheets.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

namespace {

// The local files a drag carries; a drag with none is not a file drag.
QList<QUrl> fileUrls(const QMimeData* data) {
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

EditorSelection selectionOf(const QTextCursor& cursor) {
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

} // namespace

TaskEditor::TaskEditor(ChatView& view, QWidget* parent) : QPlainTextEdit(parent), m_view(view) {
    setObjectName(QStringLiteral("TaskEditor"));
    setAccessibleName(QStringLiteral("任务内容"));
    setFrameShape(QFrame::NoFrame);
    // A text view keeps its standard keys: Tab types a tab, Ctrl+Tab moves the focus on.
    setTabChangesFocus(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Fonts::apply(this, 15);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);

    ManagerChat& chat = view.chat();
    ChatScreenState& state = view.state();
    connect(&chat, &ManagerChat::draftChanged, this, &TaskEditor::sync);
    connect(&chat, &ManagerChat::quickModeChanged, this, &TaskEditor::sync);
    connect(this, &QPlainTextEdit::textChanged, this, &TaskEditor::publish);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            &TaskEditor::scheduleSelectionReport);
    connect(this, &QPlainTextEdit::selectionChanged, this, &TaskEditor::scheduleSelectionReport);
    connect(&state, &ChatScreenState::focusRequestChanged, this, &TaskEditor::scheduleFocusRequest);
    // A sheet going away is one moment a waiting request can be carried out.
    connect(&state, &ChatScreenState::artifactWorkspaceChanged, this,
            &TaskEditor::scheduleFocusRequest);
    sync();
}

QString TaskEditor::placeholderFor(bool quickMode) {
    return quickMode ? QStringLiteral("输入问题，或粘贴文字…")
                     : QStringLiteral("输入任务，或将文件拖到这里…");
}

void TaskEditor::sync() {
    setPlaceholderText(placeholderFor(m_view.chat().quickMode()));
    const QString draft = m_view.chat().draft();
    // After the editor's own publishing the two agree already; during a composition the
    // composed text wins once it is committed.
    if (m_syncedText != draft && !m_composing) {
        m_syncedText = draft;
        if (toPlainText() != draft) {
            // Replacing the document also empties its undo history: the outside text cannot be
            // undone back into the old one.
            setPlainText(draft);
            moveCursor(QTextCursor::End);
        }
    }
    scheduleFocusRequest();
}

void TaskEditor::publish() {
    if (m_composing)
        return;
    const QString text = toPlainText();
    m_syncedText = text;
    if (m_view.chat().draft() != text)
        m_view.chat().setDraft(text);
}

void TaskEditor::inputMethodEvent(QInputMethodEvent* event) {
    // While composing, the text changes the event makes are not the user's text yet.
    m_composing = true;
    QPlainTextEdit::inputMethodEvent(event);
    m_composing = !event->preeditString().isEmpty();
    if (!m_composing) {
        publish();
        scheduleSelectionReport();
    }
}

void TaskEditor::keyPressEvent(QKeyEvent* event) {
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && event->modifiers().testFlag(Qt::ControlModifier)) {
        const bool backwards =
            event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        // The text edit's own override refuses to move while Tab types a tab.
        QWidget::focusNextPrevChild(!backwards);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TaskEditor::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    m_view.state().setEditing(true);
}

void TaskEditor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // A menu or another window takes the keyboard only for a while: the editor is still the
    // window's focus and editing goes on when it comes back.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        m_view.state().setEditing(false);
}

void TaskEditor::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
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

void TaskEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (fileUrls(event->mimeData()).isEmpty())
        return QPlainTextEdit::dragEnterEvent(event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TaskEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (fileUrls(event->mimeData()).isEmpty())
        return QPlainTextEdit::dragMoveEvent(event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TaskEditor::dropEvent(QDropEvent* event) {
    const QList<QUrl> files = fileUrls(event->mimeData());
    if (files.isEmpty())
        return QPlainTextEdit::dropEvent(event);
    // The files go to the controller; the text is left as it is.
    if (m_view.chat().attach(files)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TaskEditor::scheduleFocusRequest() {
    const std::optional<QUuid> request = m_view.state().focusRequest();
    if (!request)
        return;
    // Only the request this step was made for: a newer one has steps of its own.
    QTimer::singleShot(0, this, [this, id = *request] {
        if (m_view.state().focusRequest() == id)
            carryOutFocusRequest();
    });
}

void TaskEditor::carryOutFocusRequest() {
    ChatScreenState& state = m_view.state();
    if (!isVisible() || hasSheet(window()))
        return; // shown again, activated again or a sheet closing brings it back here
    setFocus(Qt::OtherFocusReason);
    if (window()->focusWidget() != this)
        return;
    state.setFocusRequest(std::nullopt);
}

void TaskEditor::scheduleSelectionReport() {
    if (m_composing)
        return;
    // Reported once it has settled: a selection that moves again before the next turn of the
    // event loop is reported only in its final state.
    QTimer::singleShot(0, this, [this, range = selectionOf(textCursor())] {
        if (!m_composing && selectionOf(textCursor()) == range)
            m_view.state().setSelection(range);
    });
}
