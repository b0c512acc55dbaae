#pragma once

#include <QPlainTextEdit>

#include <optional>

class ChatView;

// The composer's text editor, kept in step with the controller's draft in both directions:
// typing publishes the text (never echoed back, so the caret and the undo history stay as they
// are), and a draft changed from outside replaces the whole text with the caret at its end and
// nothing left to undo. Neither happens during an input-method composition; the composed text is
// published when it is committed.
//
// It also writes the screen's `editing` flag (a menu or another window taking the focus for a
// while does not end editing), reports the settled selection, carries out focus requests once
// no sheet covers the window, and hands files dropped on it to the controller's `attach`
// instead of inserting them as text.
class TaskEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TaskEditor(ChatView& view, QWidget* parent = nullptr);

    static QString placeholderFor(bool quickMode);

    // Whether an input-method composition is in progress.
    bool composing() const { return m_composing; }

public slots:
    void sync();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void publish();
    // Takes the focus for a pending request when the window can give it, later otherwise.
    void carryOutFocusRequest();
    void scheduleFocusRequest();
    void scheduleSelectionReport();

    ChatView& m_view;
    // The last text on which the editor and the draft agreed; none until the first sync.
    std::optional<QString> m_syncedText;
    bool m_composing = false;
    QObject* m_watchedWindow = nullptr;
};
