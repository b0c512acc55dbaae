/*
 * Passes the page's navigation requests to the portal, whose answer allows or blocks each one, and
 * rejects every certificate error the page reports.
 */
#include "AccountPortalPage.h"

#include "AccountPortal.h"

#include <QWebEngineCertificateError>

AccountPortalPage::AccountPortalPage(QWebEngineProfile* profile, AccountPortal& portal)
    : QWebEnginePage(profile, &portal), m_portal(portal) {
    // A portal whose certificate does not check out is not the portal.
    connect(this, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError& error) {
                // The signal hands over a const reference, while rejecting needs a mutable object,
                // hence the copy.
                QWebEngineCertificateError decision = error;
                decision.rejectCertificate();
            });
}

bool AccountPortalPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    return m_portal.decideNavigation(url, isMainFrame);
}
