#pragma once

#include <QWidget>

class ChatView;
class ComposerControls;
class QLabel;
class QVBoxLayout;
class TaskEditor;

// The composer: the status line above its card and the card holding the task editor and the
// controls row. It tells its two layouts apart itself (welcome while the conversation has no
// entries, docked otherwise). For now the card holds only these two; the window-task row, the
// attachment chips, the popups and the progress line come with the composer.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    explicit ChatComposer(ChatView& view, QWidget* parent = nullptr);

    TaskEditor* editor() const { return m_editor; }
    ComposerControls* controls() const { return m_controls; }
    bool welcomeLayout() const { return m_welcome; }

public slots:
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF cardRect() const;

    ChatView& m_view;
    QLabel* m_status;
    QWidget* m_card;
    QVBoxLayout* m_cardLayout;
    TaskEditor* m_editor;
    ComposerControls* m_controls;
    bool m_welcome = true;
};
