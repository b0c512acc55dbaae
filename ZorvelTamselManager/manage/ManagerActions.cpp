/*
 * Passes the pages' requests on to the ManagerModel operations of the same names; only
 * openAgentPage() goes to the UrlOpener instead.
 */
#include "ManagerActions.h"

#include "ManagerModel.h"
#include "UrlOpener.h"

// Model and opener are held by reference and must outlive this object.
ModelActions::ModelActions(ManagerModel& model, UrlOpener& opener, QUrl agentPage)
    : m_model(model), m_opener(opener), m_agentPage(std::move(agentPage)) {}

void ModelActions::installCodex() {
    m_model.installCodex();
}

void ModelActions::importCodex() {
    m_model.importCodex();
}

void ModelActions::launchCodex() {
    m_model.launchCodex();
}

void ModelActions::importDesktop() {
    m_model.importDesktop();
}

void ModelActions::openDesktop() {
    m_model.openDesktop();
}

void ModelActions::refresh() {
    m_model.refresh();
}

void ModelActions::showPortal(const std::optional<QString>& anchor) {
    m_model.showPortal(anchor);
}

// With another scheme or an invalid address nothing opens, and the caller is not told.
void ModelActions::openAgentPage() {
    // Only a secure address fixed at build time ever leaves the application from here.
    if (m_agentPage.scheme() == QLatin1String("https") && m_agentPage.isValid())
        m_opener.openUrl(m_agentPage);
}
