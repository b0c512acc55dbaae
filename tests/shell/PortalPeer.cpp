/*
 * Builds a portal page against a fake gateway and drives it. The constructor sets up trust, the
 * profile folders and the gateway before it creates the portal. If one of these steps fails, the
 * portal is not created, so problem() has to be checked before anything else is used. Page actions
 * start work in the browser and then run the event loop until the effect shows or a timeout
 * passes.
 */
#include "PortalPeer.h"

#include "GatewayTrust.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QWebEngineScript>

#include <memory>

QString trustGateways() {
    // The lambda runs once per process and its answer is kept, failures included: later calls
    // return the same problem without trying again.
    static const QString problem = [] {
        QString dir = qEnvironmentVariable("ZT_GATEWAY_CERT_DIR");
        if (dir.isEmpty()) {
            const QString session = qEnvironmentVariable("ZT_SESSION_DIR");
            if (session.isEmpty())
                return QStringLiteral("run the portal tests under scripts/test-session");
            dir = session + QStringLiteral("/gateway-ca");
            if (QProcess::execute(QStringLiteral(ZT_GATEWAY_CA_SCRIPT), {dir}) != 0)
                return QStringLiteral("gateway-ca failed");
            // Child processes inherit the variable, so one that gets here uses this folder instead
            // of running the script again.
            qputenv("ZT_GATEWAY_CERT_DIR", dir.toUtf8());
        }
        QString error;
        if (!trustCaInWebEngine(dir + QStringLiteral("/ca.pem"), &error))
            return error;
        return QString();
    }();
    return problem;
}

QString startPortalGateway(const QTemporaryDir& data, std::unique_ptr<GatewayPeer>& gateway) {
    if (const QString problem = trustGateways(); !problem.isEmpty())
        return problem;
    // The profile's files go to a folder of this test alone, where no other test process can
    // hold them and where the test can look for what was written.
    qputenv("XDG_DATA_HOME", data.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", data.filePath(QStringLiteral("cache")).toUtf8());
    gateway = std::make_unique<GatewayPeer>();
    return gateway->started() ? QString() : gateway->startError();
}

PortalPeer::PortalPeer() {
    m_problem = startPortalGateway(m_data, m_gateway);
    if (!m_problem.isEmpty())
        return;
    m_portal =
        std::make_unique<AccountPortal>(QUrl(m_gateway->origin()), QStringList{checkoutHost});
    // The opener holds a reference to `opened`, which is declared before m_portal and therefore
    // destroyed after it.
    m_portal->setUrlOpener(std::make_unique<RecordingOpener>(opened));
    m_pageChanges = std::make_unique<QSignalSpy>(m_portal.get(), &AccountPortal::pageChanged);
}

PortalPeer::~PortalPeer() {
    closePortal();
}

void PortalPeer::closePortal() {
    // The spy goes before the portal it watches. A second call does nothing, so the destructor may
    // follow an explicit close, but portal(), page() and pageChanges() must not be used after the
    // first.
    m_pageChanges.reset();
    m_portal.reset();
}

// The timeout covers only the wait for the load to end; the two fixed waits come on top of it.
bool PortalPeer::settle(int timeoutMs) {
    // A load starts asynchronously; give it the chance before asking whether it runs.
    QTest::qWait(50);
    if (!QTest::qWaitFor([this] { return !page().isLoading(); }, timeoutMs))
        return false;
    QTest::qWait(50);
    return true;
}

bool PortalPeer::load(const QString& pathAndQuery) {
    // The spy must exist before the load starts, or an early signal would be missed. The result
    // tells that a load finished, not that it succeeded, so signIn() also checks the path it
    // landed on.
    QSignalSpy finished(&page(), &QWebEnginePage::loadFinished);
    page().load(m_gateway->url(pathAndQuery));
    return finished.wait(15000) && settle();
}

bool PortalPeer::signIn(const QString& user) {
    if (!load(QStringLiteral("/test-sign-in?user=") + user))
        return false;
    return page().url().path() == QLatin1String("/account.html");
}

void PortalPeer::runInPage(const QString& script) {
    bool done = false;
    // The main world is where the page's own scripts run, so the script sees their variables.
    page().runJavaScript(script, QWebEngineScript::MainWorld,
                         [&done](const QVariant&) { done = true; });
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        ADD_FAILURE() << "the page never ran the script";
}

void PortalPeer::click(const QString& id) {
    // The id is pasted into a quoted script string as it is, so it must not contain a single quote
    // or a backslash.
    runInPage(QStringLiteral("document.getElementById('%1').click();").arg(id));
}

PendingAccount startAccount(AccountPortal& portal, std::optional<QString> tokenName,
                            std::optional<QString> expectedName) {
    // The slot is shared between the caller and the continuation, so an answer that arrives after
    // the caller stopped waiting still has a place to go.
    auto outcome = std::make_shared<std::optional<AccountResult>>();
    portal.account(std::move(tokenName), std::move(expectedName))
        .then([outcome](AccountResult result) { *outcome = std::move(result); });
    return outcome;
}

bool PortalPeer::checkout() {
    click(QStringLiteral("checkout-link"));
    return QTest::qWaitFor([this] { return m_portal->checkoutOpen(); }, 10000) && settle();
}

bool PortalPeer::stopLoadOf(const QString& id, const QString& path) {
    // The delay is set before the click, so that the load is still under way when Stop is
    // triggered.
    m_gateway->setDelay(path, 3000);
    click(id);
    if (!QTest::qWaitFor([this] { return page().isLoading(); }, 5000))
        return false;
    page().triggerAction(QWebEnginePage::Stop);
    return settle();
}

AccountResult PortalPeer::account(std::optional<QString> tokenName,
                                  std::optional<QString> expectedName, int timeoutMs) {
    const PendingAccount outcome =
        startAccount(*m_portal, std::move(tokenName), std::move(expectedName));
    if (!QTest::qWaitFor([outcome] { return outcome->has_value(); }, timeoutMs)) {
        ADD_FAILURE() << "the account call never finished";
        // ADD_FAILURE() marks the test as failed but does not leave the function, so some result
        // still has to be returned.
        return ManagerError::site;
    }
    return **outcome;
}

int PortalPeer::requestCount(const QString& method, const QString& pathPrefix) {
    int count = 0;
    for (const GatewayRequest& request : m_gateway->requests(pathPrefix)) {
        if (request.method == method)
            ++count;
    }
    return count;
}
