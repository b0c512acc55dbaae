/*
 * Keeps one child screen, the chat or the management pages, in a marginless layout. Each screen
 * gets a callback that changes the wanted state, and the swap itself runs in sync(), queued on the
 * event loop. sync() compares the wanted state with the type of the present screen and builds a
 * new one only when they differ.
 */
#include "ManagerRoot.h"

#include "ChatComposer.h"
#include "ChatView.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "ManagerView.h"

#include <QTimer>
#include <QVBoxLayout>

ManagerRoot::ManagerRoot(ManagerModel* model, ManagerChat* chat, ArtifactsView::Services artifacts,
                         UrlOpener& urls, const AppTargets* targets, QWidget* parent)
    : QWidget(parent), m_model(model), m_chat(chat), m_artifacts(std::move(artifacts)),
      m_urls(urls), m_targets(targets) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sync();
}

void ManagerRoot::setSettingsOpen(bool open) {
    if (m_settingsOpen == open)
        return;
    m_settingsOpen = open;
    // The request may come from a button inside the screen being replaced.
    QTimer::singleShot(0, this, &ManagerRoot::sync);
}

void ManagerRoot::sync() {
    const bool showingSettings = qobject_cast<ManagerView*>(m_screen.data()) != nullptr;
    // Two opposite requests before the timer fires leave the right screen in place, so both queued
    // calls return here. In the constructor m_screen is null and the first screen is built.
    if (m_screen && showingSettings == m_settingsOpen)
        return;
    if (m_screen) {
        layout()->removeWidget(m_screen);
        m_screen->deleteLater();
    }
    QWidget* screen = nullptr;
    if (m_settingsOpen) {
        auto* pages = new ManagerView(
            m_model, m_urls, [this] { setSettingsOpen(false); }, this);
        pages->setAppearance(m_appearance);
        screen = pages;
    } else {
        auto* chat = new ChatView(
            m_model, m_chat, [this] { setSettingsOpen(true); }, m_artifacts, m_urls, this);
        chat->composer()->setAppTargets(m_targets);
        screen = chat;
    }
    m_screen = screen;
    layout()->addWidget(screen);
}
