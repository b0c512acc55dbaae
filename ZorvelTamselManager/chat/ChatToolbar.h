#pragma once

#include <QWidget>

#include <functional>

class ChatView;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVariantAnimation;
class StudioHover;

// The header row at the top of the main column, 49 tall with a hairline along its bottom: the
// sidebar toggle, the breadcrumb ("工作台", a chevron, the conversation's title), the artifacts
// button, the mode switch and, only while the sidebar is hidden, the sidebar's own actions (new
// conversation with Ctrl+N, account, settings). It keeps no state: everything it shows is read
// from the screen's state and the two models on every `sync()`.
class ChatToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ChatToolbar(ChatView& view, QWidget* parent = nullptr);

    QString titleText() const;

    // An icon-only button 27 by 27 in the screen's button style, with `help` as its tooltip and
    // accessible name.
    static StudioHover* icon(const QString& symbol, const QString& help,
                             std::function<void()> action, QWidget* parent);

    QAbstractButton* sidebarToggle() const;
    QPushButton* artifactsButton() const { return m_artifacts; }
    QWidget* modeSwitch() const { return m_mode; }
    QAbstractButton* modeSegment(bool quick) const;
    QAbstractButton* newChatButton() const;
    QAbstractButton* accountButton() const;
    QAbstractButton* settingsButton() const;

public slots:
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void toggleSidebar();
    void syncActions(bool wanted);
    void syncColours();

    ChatView& m_view;
    StudioHover* m_toggle;
    QLabel* m_root;
    QLabel* m_chevron;
    QWidget* m_title;
    QPushButton* m_artifacts;
    QWidget* m_mode;
    StudioHover* m_newChat;
    StudioHover* m_account;
    StudioHover* m_settings;
    QWidget* m_actions;                   // the strip holding the three above
    QVariantAnimation* m_slide = nullptr; // the strip opening or shutting
};
