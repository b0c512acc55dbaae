#pragma once

#include "AccountPortal.h"
#include "GatewayPeer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <memory>
#include <optional>

// Records what would have gone to the default browser.
class RecordingOpener : public UrlOpener {
public:
    explicit RecordingOpener(QList<QUrl>& opened, bool accept = true)
        : m_opened(opened), m_accept(accept) {}
    bool openUrl(const QUrl& url) override {
        m_opened.append(url);
        return m_accept;
    }

private:
    QList<QUrl>& m_opened;
    bool m_accept;
};

// One certificate authority for every gateway of the test session, trusted by QtWebEngine
// before the first page of this process starts. Empty when done; otherwise why not.
QString trustGateways();

// Trusts the session's gateways, keeps the web profile's files in `data` and starts a fake
// gateway of the test's own into `gateway`. Empty when ready; otherwise why not.
QString startPortalGateway(const QTemporaryDir& data, std::unique_ptr<GatewayPeer>& gateway);

// An account call in flight; the value arrives when it finishes.
using PendingAccount = std::shared_ptr<std::optional<AccountResult>>;
PendingAccount startAccount(AccountPortal& portal, std::optional<QString> tokenName = std::nullopt,
                            std::optional<QString> expectedName = std::nullopt);

// A real portal page against this test's own fake gateway: the gateway's CA trusted by
// QtWebEngine, the web profile's files in a folder of the test's own, the browser replaced by a
// recorder. Needs the test session (scripts/test-session).
class PortalPeer {
public:
    static inline const QString checkoutHost = QStringLiteral("checkout.zorveltamsel.com");

    PortalPeer();
    ~PortalPeer();

    // Empty when the fixture is ready; otherwise why not.
    QString problem() const { return m_problem; }

    GatewayPeer& gateway() { return *m_gateway; }
    AccountPortal& portal() { return *m_portal; }
    QWebEnginePage& page() { return *m_portal->page(); }
    QSignalSpy& pageChanges() { return *m_pageChanges; }
    QList<QUrl> opened;
    // Where the web profile keeps its files.
    QString profileFolder() const { return m_data.path(); }

    // Loads `path` on the gateway and waits until the page has settled on a finished load.
    bool load(const QString& pathAndQuery);
    // Signs `user` in through the portal's test sign-in and waits for the account page.
    bool signIn(const QString& user);
    // Waits until the page is not loading and the load signals have been delivered.
    bool settle(int timeoutMs = 15000);
    // Clicks the element with `id` as the page's own script would.
    void click(const QString& id);
    void runInPage(const QString& script);
    // Follows the page's checkout link and waits until the portal handed it to the browser.
    bool checkout();
    // Follows the page's link `id` to `path`, which the gateway delays, and stops that load
    // as a user would.
    bool stopLoadOf(const QString& id, const QString& path);
    // The portal's answer, waited for.
    AccountResult account(std::optional<QString> tokenName = std::nullopt,
                          std::optional<QString> expectedName = std::nullopt,
                          int timeoutMs = 20000);
    int requestCount(const QString& method, const QString& pathPrefix);
    // Ends the portal, its page and its profile before the fixture ends.
    void closePortal();

private:
    QTemporaryDir m_data;
    QString m_problem;
    std::unique_ptr<GatewayPeer> m_gateway;
    std::unique_ptr<AccountPortal> m_portal;
    std::unique_ptr<QSignalSpy> m_pageChanges;
};

#define REQUIRE_PORTAL_PEER(fixture)                                                               \
    ASSERT_TRUE((fixture).problem().isEmpty()) << (fixture).problem().toStdString()
