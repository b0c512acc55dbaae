#pragma once

#include "ArtifactsView.h"

#include <QPointer>
#include <QWidget>

class AppTargets;
class ManagerChat;
class ManagerModel;

// Shows the chat screen or, after a settings button, the management pages. The screen switched
// away from is discarded, so the one switched to starts from its own initial state.
class ManagerRoot : public QWidget {
    Q_OBJECT
public:
    // `artifacts` and `targets` (not owned, may be null) are handed to every chat screen made here.
    ManagerRoot(ManagerModel* model, ManagerChat* chat, ArtifactsView::Services artifacts,
                const AppTargets* targets = nullptr, QWidget* parent = nullptr);

    bool settingsOpen() const { return m_settingsOpen; }
    void setSettingsOpen(bool open);
    QWidget* currentScreen() const { return m_screen; }

private:
    void sync();

    ManagerModel* m_model;
    ManagerChat* m_chat;
    ArtifactsView::Services m_artifacts;
    const AppTargets* m_targets;
    bool m_settingsOpen = false;
    QPointer<QWidget> m_screen;
};
