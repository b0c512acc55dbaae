#include "ManagerModel.h"

#include "AccountPortal.h"

#include <QPointer>

namespace {

const QString refreshingStatus = QStringLiteral("正在刷新…");
const QString refreshedStatus = QStringLiteral("账号与余额已更新。");
const QString signInStatus = QStringLiteral("请先登录 Zorvel Tamsel。");

} // namespace

void ManagerModel::start(QObject* window) {
    m_window = window;
    // The portal says when its page may show another sign-in state: a load that finished or
    // failed, an activation with a page loaded, the end of its sheet. Each is read anew.
    connect(m_portal.get(), &AccountPortal::pageChanged, this, &ManagerModel::readAccount,
            Qt::UniqueConnection);
    detectApps();
    const QString stored = m_defaults->value(selectedModelKey).toString();
    if (m_models.contains(stored))
        setSelectedModel(stored);
    // The first read follows from the finished load.
    m_portal->navigateToAccount(std::nullopt);
}

void ManagerModel::refresh() {
    detectApps();
    if (!m_accountName)
        setAccountState(AccountState::checking);
    setStatus(refreshingStatus);
    m_portal->reloadAccount();
}

void ManagerModel::applicationActivated() {
    detectApps();
    m_portal->becameActive();
}

void ManagerModel::prepareForTermination() {
    closeNativeSession();
    if (m_chatLifecycle)
        m_chatLifecycle->shutdown();
}

void ManagerModel::showPortal(const std::optional<QString>& anchor) {
    m_portal->show(anchor);
}

void ManagerModel::setChatLifecycle(ChatLifecycle* chat) {
    m_chatLifecycle = chat;
    if (m_chatLifecycle && m_accountName)
        m_chatLifecycle->setAccount(m_accountName);
}

void ManagerModel::closeNativeSession() {
    // Kept alive through close(), whose handler may look at the model's session.
    if (const std::shared_ptr<NativeSessionControl> session = m_nativeSession) {
        session->close();
        m_nativeSession.reset();
    }
}

// ---- installations ---------------------------------------------------------------------------

void ManagerModel::detectApps() {
    const std::optional<AgentTools::CLI> found =
        m_agent ? m_agent->installed() : std::optional<AgentTools::CLI>();
    // The catalog is read once per CLI found: at start, after an installation and when another
    // CLI turns up. A failed read is tried again at the next detection.
    if (found && m_controlsCLI != found->path && m_catalogQuery != found->path)
        loadControls(*found);
    setIsInstalled(found.has_value());
    setInstallation(found ? found->label : noInstallation);

    setDesktopAvailable(m_desktop && m_desktop->available());
}

QCoro::Task<> ManagerModel::loadControls(AgentTools::CLI cli) {
    // The query runs as a child process; the window stays responsive meanwhile, and only the
    // latest CLI asked about may fill the catalog.
    m_catalogQuery = cli.path;
    const QPointer<ManagerModel> self(this);
    const std::optional<QList<ModelControls>> entries = co_await m_agent->controls(cli);
    if (!self || m_catalogQuery != cli.path)
        co_return;
    m_catalogQuery.reset();
    if (!entries)
        co_return;
    QHash<QString, ModelControls> controls;
    for (const ModelControls& entry : *entries) {
        if (!controls.contains(entry.slug))
            controls.insert(entry.slug, entry);
    }
    m_controlsCLI = cli.path;
    setModelControls(controls);
}

// ---- account reads ---------------------------------------------------------------------------

void ManagerModel::readAccount() {
    const QUuid id = QUuid::createUuid();
    m_readID = id;
    auto pending = std::make_shared<PendingAccountRead>();
    m_pendingAccountRead = pending;
    readPortal(accounts(), pending);
    applyRead(id, std::move(pending));
}

QCoro::Task<> ManagerModel::readPortal(AccountSource& source,
                                       std::shared_ptr<PendingAccountRead> pending) {
    pending->finish(co_await source.account(std::nullopt, std::nullopt));
}

QCoro::Task<> ManagerModel::applyRead(QUuid id, std::shared_ptr<PendingAccountRead> pending) {
    const QPointer<ManagerModel> self(this);
    const ManagerResult<ManagerAccount> result = co_await pending->result();
    // A newer read or a sign-out made this one stale: it touches nothing at all.
    if (!self || m_readID != id)
        co_return;
    if (result.ok()) {
        updateAccount(result.value());
        showReadOutcome(refreshedStatus);
    } else if (result.failure().is(ManagerError::signIn)) {
        clearAccount();
        showReadOutcome(signInStatus);
    } else {
        // A known account stays shown with its last balance.
        if (!m_accountName)
            setAccountState(AccountState::unavailable);
        showReadOutcome(ManagerError(ManagerError::site).message());
    }
    if (m_pendingAccountRead == pending)
        m_pendingAccountRead.reset();
}

void ManagerModel::showReadOutcome(const QString& status) {
    // Only a refresh's own progress text gives way; another operation's result stays.
    if (!m_busy && m_status == refreshingStatus)
        setStatus(status);
}

void ManagerModel::updateAccount(const ManagerAccount& account) {
    const bool another = m_accountName != account.name;
    if (another) {
        m_quickAccess.reset();
        closeNativeSession();
    }
    if (m_chatLifecycle)
        m_chatLifecycle->setAccount(account.name);
    const QVariant configured = m_defaults->value(configuredAccountKey);
    if (configured.isValid() && configured.toString() != account.name)
        clearCredential();
    // A first account after start or sign-out finds the built-in list already in place.
    if (m_accountName && *m_accountName != account.name)
        setModels(zorvelModels());
    m_confirmedSignOut = false;

    setAccountName(account.name);
    setAccountState(AccountState::signedIn);
    setBalance(account.balance);
    if (m_defaults->value(configuredCLIAccountKey).toString() == account.name && m_agent)
        setImportedModel(m_agent->configuredModel());
    else
        setImportedModel(std::nullopt);
}

void ManagerModel::clearAccount() {
    closeNativeSession();
    m_readID = QUuid::createUuid();
    m_pendingAccountRead.reset();
    m_quickAccess.reset();
    if (m_chatLifecycle)
        m_chatLifecycle->setAccount(std::nullopt);

    setAccountName(std::nullopt);
    setAccountState(AccountState::signedOut);
    setBalance(std::nullopt);
    setImportedModel(std::nullopt);
    setModels(zorvelModels());
    // Once per signed-out period, the first sign-in failure after start included.
    if (!m_confirmedSignOut)
        clearCredential();
    m_confirmedSignOut = true;
}
