#pragma once

#include "ArtifactsView.h"

#include <QPointer>
#include <QWidget>

class AppTargets;
class DesktopAppearance;
class ManagerChat;
class ManagerModel;
class UrlOpener;

// Shows the chat screen or, after a settings button, the management pages. The screen switched
// away from is discarded, so the one switched to starts from its own initial state.
class ManagerRoot : public QWidget {
    Q_OBJECT
public:
    // `artifacts` and `targets` (not owned, may be null) are handed to every chat screen made
    // here, `urls` (not owned) to every screen.
    ManagerRoot(ManagerModel* model, ManagerChat* chat, ArtifactsView::Services artifacts,
                UrlOpener& urls, const AppTargets* targets = nullptr, QWidget* parent = nullptr);

    // The desktop's contrast preference, handed to every management page made here.
    void setAppearance(const DesktopAppearance* appearance) { m_appearance = appearance; }

    bool settingsOpen() const { return m_settingsOpen; }
    void setSettingsOpen(bool open);
    QWidget* currentScreen() const { return m_screen; }

private:
    void sync();

    ManagerModel* m_model;
    ManagerChat* m_chat;
    ArtifactsView::Services m_artifacts;
    UrlOpener& m_urls;
    const AppTargets* m_targets;
    const DesktopAppearance* m_appearance = nullptr;
    bool m_settingsOpen = false;
    QPointer<QWidget> m_screen;
};
