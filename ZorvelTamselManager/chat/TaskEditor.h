#pragma once

#include <QPlainTextEdit>

class ChatView;

// The composer's text editor, bound to the controller's draft. It reports when it gains and
// loses the keyboard focus (`ChatScreenState::editing`) and its selection, and it carries out
// the screen's focus requests: once the window shows no sheet it takes the focus and clears the
// request. Keys, drops and the placeholder's look come with the task editor itself.
class TaskEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TaskEditor(ChatView& view, QWidget* parent = nullptr);

public slots:
    void sync();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the focus for a pending request when the window can give it, later otherwise.
    void carryOutFocusRequest();
    void scheduleFocusRequest();
    void reportSelection();

    ChatView& m_view;
    QObject* m_watchedWindow = nullptr;
};
