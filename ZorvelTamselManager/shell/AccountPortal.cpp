#include "AccountPortal.h"

#include "AccountPortalPage.h"
#include "BuildConfig.h"
#include "WebEngineStartup.h"

#include <QCoroSignal>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>

static void initPortalResources() {
    Q_INIT_RESOURCE(portal);
}

namespace {

QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A text as a JavaScript literal: JSON text is one, whatever the text holds.
QString literal(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

int effectivePort(const QUrl& url) {
    return url.port(443);
}

} // namespace

AccountPortal::AccountPortal(QObject* parent)
    : AccountPortal(BuildConfig::gatewayOrigin(), BuildConfig::checkoutHosts(), parent) {}

AccountPortal::AccountPortal(const QUrl& origin, const QStringList& checkoutHosts, QObject* parent)
    : QObject(parent), m_origin(origin), m_checkoutHosts(checkoutHosts) {
    initPortalResources();
    m_loadTimer.setSingleShot(true);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] {
        if (!m_page || !m_page->isLoading())
            return;
        // The stop reports a cancelled load; this flag makes it count as the failure it is.
        m_loadTimedOut = true;
        m_page->triggerAction(QWebEnginePage::Stop);
    });
}

AccountPortal::~AccountPortal() {
    // The sheet shows the page: it goes first, then the page, then the profile the page uses.
    m_sheetHost.reset();
    abandonCalls();
    delete m_page;
    m_page = nullptr;
    delete m_profile;
}

QUrl AccountPortal::api() {
    return QUrl(BuildConfig::gatewayApiBase());
}

QUrl AccountPortal::apiBase() const {
    return QUrl(m_origin.toString(QUrl::FullyEncoded) + QStringLiteral("/v1"));
}

bool AccountPortal::https(const QUrl& url, const QStringList& hosts, int port) {
    if (!url.isValid())
        return false;
    if (url.scheme() != QLatin1String("https"))
        return false;
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty() || !hosts.contains(host))
        return false;
    if (!url.userInfo(QUrl::FullyEncoded).isEmpty() || url.authority().contains(QLatin1Char('@')))
        return false;
    return url.port(443) == port;
}

bool AccountPortal::onOrigin(const QUrl& url) const {
    return https(url, {m_origin.host(QUrl::FullyEncoded)}, effectivePort(m_origin));
}

void AccountPortal::setSheetHost(std::unique_ptr<PortalSheetHost> host) {
    m_sheetHost = std::move(host);
}

void AccountPortal::setUrlOpener(std::unique_ptr<UrlOpener> opener) {
    m_urlOpener = std::move(opener);
}

QWebEnginePage* AccountPortal::page() {
    if (m_page)
        return m_page;
    // A named profile keeps the portal's sign-in cookie on disk; the default one forgets it.
    m_profile = new QWebEngineProfile(QStringLiteral("portal"), this);
    m_profile->setHttpAcceptLanguage(WebEngineStartup::acceptLanguage);
    m_page = new AccountPortalPage(m_profile, *this);
    m_bridge = new AccountPortalBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("accountBridge"), m_bridge);
    // Only the isolated world gets the channel; the page's own scripts never see it.
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    connect(m_bridge, &AccountPortalBridge::settled, this,
            [this](const QString& call, const QString& result) {
                // The error page gets the channel too; nothing it says is trusted.
                if (!m_errorPage && m_page && onOrigin(m_page->url()))
                    settle(call, result);
            });
    connect(m_page, &QWebEnginePage::loadingChanged, this, &AccountPortal::loadingChanged);
    connect(m_page, &QWebEnginePage::newWindowRequested, this, &AccountPortal::openNewWindow);
    // A new document ends every script of the old one; their calls must not wait forever.
    connect(m_page, &QWebEnginePage::urlChanged, this, &AccountPortal::abandonCalls);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &AccountPortal::abandonCalls);
    return m_page;
}

bool AccountPortal::atAccountPage() const {
    if (!m_page || m_errorPage)
        return false;
    const QUrl url = m_page->url();
    const QString path = url.path();
    return onOrigin(url) &&
           (path == QLatin1String("/account") || path == QLatin1String("/account.html"));
}

void AccountPortal::navigateToAccount(const std::optional<QString>& anchor) {
    QUrl url(m_origin.toString(QUrl::FullyEncoded) + QStringLiteral("/account.html"));
    if (anchor)
        url.setFragment(*anchor);
    if (!url.isValid())
        return;
    QWebEnginePage* target = page();
    m_timedLoad = url;
    m_loadTimedOut = false;
    m_loadTimer.start(m_loadTimeLimit);
    target->load(url);
}

void AccountPortal::loadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // The time limit belongs to the account page's load, not to whatever replaces it.
        if (info.url() != m_timedLoad)
            m_loadTimer.stop();
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A load cancelled by a newer one, by a refused navigation or by a stop: nothing to say,
        // unless the stop was the time limit.
        m_loadTimer.stop();
        if (!m_loadTimedOut)
            return;
        m_loadTimedOut = false;
        setWindowStatus(failedStatus);
        emit pageChanged();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_loadTimer.stop();
        m_errorPage = false;
        abandonCalls();
        setWindowStatus(readyStatus);
        emit pageChanged();
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_loadTimer.stop();
        m_errorPage = info.isErrorPage() || m_errorPage;
        abandonCalls();
        setWindowStatus(failedStatus);
        emit pageChanged();
        return;
    }
}

bool AccountPortal::decideNavigation(const QUrl& url, bool isMainFrame) {
    if (url.isEmpty())
        return false;
    if (onOrigin(url))
        return true;
    if (isMainFrame && https(url, m_checkoutHosts))
        openCheckout(url);
    return false;
}

void AccountPortal::openNewWindow(QWebEngineNewWindowRequest& request) {
    // The request does not say which frame asked; frames off the origin never load, so every
    // asking frame is a portal page.
    const QUrl url = request.requestedUrl();
    if (url.isEmpty())
        return;
    if (onOrigin(url))
        page()->load(url);
    else if (https(url, m_checkoutHosts))
        openCheckout(url);
}

void AccountPortal::openCheckout(const QUrl& url) {
    if (!m_urlOpener || !m_urlOpener->openUrl(url))
        return;
    m_checkoutOpen = true;
    setWindowStatus(checkoutStatus);
}

void AccountPortal::setWindowStatus(const QString& status) {
    if (m_windowStatus == status)
        return;
    m_windowStatus = status;
    emit windowStatusChanged();
}

void AccountPortal::reloadAccount() {
    if (atAccountPage())
        m_page->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    else
        navigateToAccount(std::nullopt);
}

void AccountPortal::becameActive() {
    if (m_checkoutOpen) {
        // The read follows from the finished load, and it shows the new balance.
        m_checkoutOpen = false;
        reloadAccount();
        return;
    }
    if (m_page && !m_page->url().isEmpty() && !m_page->isLoading())
        emit pageChanged();
}

void AccountPortal::show(const std::optional<QString>& anchor) {
    if (!m_sheetHost || !m_sheetHost->canPresent())
        return;
    QWebEnginePage* shown = page();
    if (anchor)
        navigateToAccount(anchor);
    else if (shown->url().isEmpty() && !shown->isLoading())
        navigateToAccount(std::nullopt);
    m_sheetHost->present();
}

void AccountPortal::closeSheet() {
    if (m_sheetHost)
        m_sheetHost->dismiss();
}

bool AccountPortal::readable() const {
    return m_page && !m_page->isLoading() && !m_errorPage && onOrigin(m_page->url());
}

void AccountPortal::settle(const QString& call, const std::optional<QString>& result) {
    const QPointer<AccountPortalCall> pending = m_calls.take(call);
    if (pending)
        pending->finish(result);
}

void AccountPortal::abandonCalls() {
    const QList<QString> calls = m_calls.keys();
    for (const QString& call : calls)
        settle(call, std::nullopt);
}

QString AccountPortal::program(const QString& call, const QString& tokenName,
                               const QString& expectedName) const {
    static const QString channelLibrary =
        readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    static const QString body = readResource(QStringLiteral(":/portal/AccountScript.js"));
    // The channel is made once per document and shared by every call running in it.
    return channelLibrary + QStringLiteral(R"(
;(function () {
  // Without the channel the result could never come back: say so now.
  if (typeof qt !== "object" || qt === null || !qt.webChannelTransport) return false;
  const call = %1;
  const run = async function (siteOrigin, tokenName, expectedName) {
%2
  };
  const bridge = globalThis.zorvelAccountBridge || (globalThis.zorvelAccountBridge =
      new Promise((resolve) => new QWebChannel(qt.webChannelTransport,
                                               (channel) => resolve(channel.objects.accountBridge))));
  run(%3, %4, %5)
      .catch(() => null)
      .then((result) => bridge.then((target) =>
          target.settle(call, JSON.stringify(result === undefined ? null : result))));
  return true;
})();
)")
                                .arg(literal(call), body,
                                     literal(m_origin.toString(QUrl::FullyEncoded)),
                                     literal(tokenName), literal(expectedName));
}

QCoro::Task<AccountResult> AccountPortal::account(std::optional<QString> tokenName,
                                                  std::optional<QString> expectedName) {
    page();
    if (!readable())
        co_return ManagerError::site;
    const QUrl shown = m_page->url();
    const QPointer<AccountPortal> self(this);
    const QPointer<QWebEnginePage> page(m_page);
    const bool tokenRequested = tokenName && !tokenName->isEmpty();

    const auto call =
        std::make_unique<AccountPortalCall>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_calls.insert(call->id, call.get());
    const QPointer<AccountPortalCall> watched(call.get());
    m_page->runJavaScript(
        program(call->id, tokenName.value_or(QString()), expectedName.value_or(QString())),
        QWebEngineScript::ApplicationWorld, [self, watched](const QVariant& started) {
            // The script did not even start: it will never settle.
            if (self && watched && started != QVariant(true))
                self->settle(watched->id, std::nullopt);
        });
    if (!call->done)
        co_await qCoro(call.get(), &AccountPortalCall::finished);

    if (!self || !page)
        co_return ManagerError::site;
    self->m_calls.remove(call->id);
    // The page may have moved on while the script ran: then its answer is not about this page.
    if (page->isLoading() || page->url() != shown || self->m_errorPage)
        co_return ManagerError::site;
    co_return ManagerAccount::fromScript(call->result, tokenRequested);
}
