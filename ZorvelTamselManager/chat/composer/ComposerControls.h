#pragma once

#include <QWidget>

class ChatView;
class PrimaryActionButton;
class ProjectControls;
class QAbstractButton;
class QFrame;
class QMenu;
class QToolButton;

// The composer card's last row: the choices that go with the next request and the button that
// starts it. In project-task mode the attach and folder buttons, the model menu, the
// project-controls button with its popover and the native button; in quick-question mode the
// model menu and, without a window-task tool, the quick effort menu when the model offers
// efforts; the primary action at the trailing end in both. It writes only the selected model,
// the quick effort and the popover flag; everything else is a call into the controller.
class ComposerControls : public QWidget {
    Q_OBJECT
public:
    explicit ComposerControls(ChatView& view, QWidget* parent = nullptr);

    QAbstractButton* attachButton() const { return m_attach; }
    QAbstractButton* folderButton() const { return m_folder; }
    QToolButton* modelMenu() const { return m_model; }
    QToolButton* effortMenu() const { return m_effort; }
    QAbstractButton* projectControlsButton() const { return m_projectControls; }
    QAbstractButton* nativeButton() const { return m_native; }
    PrimaryActionButton* primaryAction() const { return m_primary; }
    // The popover window and its content; made with the row, shown while `showControls`.
    QFrame* popover() const { return m_popover; }
    ProjectControls* projectControls() const { return m_controls; }

    // The quick effort menu's text for an effort identifier.
    static QString effortTitle(const QString& effort);

public slots:
    void sync();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncModelMenu();
    void syncEffortMenu();
    void syncPopover();
    void syncColours();

    ChatView& m_view;
    QWidget* m_projectGroup;
    QAbstractButton* m_attach;
    QAbstractButton* m_folder;
    QWidget* m_divider;
    QToolButton* m_model;
    QMenu* m_modelItems;
    QToolButton* m_effort;
    QMenu* m_effortItems;
    QAbstractButton* m_projectControls;
    QAbstractButton* m_native;
    PrimaryActionButton* m_primary;
    QFrame* m_popover;
    ProjectControls* m_controls;
};
