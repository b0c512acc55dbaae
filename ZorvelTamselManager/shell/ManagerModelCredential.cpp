/*
 * Obtains, checks, stores and removes the account's gateway key. The portal supplies the key, the
 * gateway tells which models it may use, and the portal is asked again before the model list is
 * narrowed. prepareCredential then saves the key in the keyring, while verifiedCredential alone
 * leaves it unsaved. verifyAccount only confirms who is signed in, and restoreCredentialIfMissing
 * fills an absent keyring entry.
 */
#include "ManagerModel.h"

#include "AccountPortal.h"
#include "BuildConfig.h"
#include "CanonicalUuid.h"

#include <QPointer>

namespace {

const QString tokenPrefix = QStringLiteral("Zorvel CLI ");

// The stored identifier counts only in the canonical 36-character form, in either case.
std::optional<QString> installationID(const QString& stored) {
    if (!CanonicalUuid::matches(stored))
        return std::nullopt;
    // One spelling keeps the token name the same whatever the case of the stored text.
    return stored.toLower();
}

// The model's portal as the credential steps ask it.
class PortalAccounts : public AccountSource {
public:
    explicit PortalAccounts(AccountPortal& portal) : m_portal(portal) {}

    QCoro::Task<ManagerResult<ManagerAccount>>
    account(std::optional<QString> tokenName, std::optional<QString> expectedName) override {
        const AccountResult result =
            co_await m_portal.account(std::move(tokenName), std::move(expectedName));
        if (!result)
            co_return result.error();
        co_return result.account();
    }
    bool atAccountPage() const override { return m_portal.atAccountPage(); }

private:
    AccountPortal& m_portal;
};

} // namespace

// The returned source keeps a reference to the portal, so the portal must outlive it.
std::unique_ptr<AccountSource> accountsOf(AccountPortal& portal) {
    return std::make_unique<PortalAccounts>(portal);
}

// Works only on its arguments, so a coroutine can call it after the model is gone. Cancellation is
// tested first: a request both cancelled and overtaken by another account returns cancelled.
ManagerResult<void> ManagerModel::stillFor(const QPointer<ManagerModel>& model, const QString& name,
                                           const CancelToken& cancel) {
    if (cancel.isCancelled())
        return ManagerFailure::cancelled();
    if (!model || model->accountName() != name)
        return ManagerError::accountChanged;
    return {};
}

KeyringQuery ManagerModel::keychainQuery() {
    return {BuildConfig::keyringService(), credentialAccount};
}

// The portal adapter is made on first use, unless a source is already set. portalAccounts owns the
// adapter; accounts only points to it.
AccountSource& ManagerModel::accounts() {
    if (!m_credential.accounts) {
        m_credential.portalAccounts = accountsOf(*m_portal);
        m_credential.accounts = m_credential.portalAccounts.get();
    }
    return *m_credential.accounts;
}

// The identifier is stored when created, so later calls give the same token name. A stored value
// in braces has 38 characters, does not match, and is replaced by a new one.
QString ManagerModel::mintName() {
    std::optional<QString> id = installationID(m_defaults->value(installationIDKey).toString());
    if (!id) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        m_defaults->setValue(installationIDKey, *id);
    }
    return tokenPrefix + *id;
}

ManagerResult<void> ManagerModel::saveCredential(const QString& key) {
    if (keyring().save(keychainQuery(), credentialLabel, key.toUtf8()) != Keyring::Status::ok)
        return ManagerError::credential;
    return {};
}

void ManagerModel::clearCredential() {
    // A missing item is what this wants; a keyring that cannot be reached leaves nothing to do.
    keyring().remove(keychainQuery());
    // With these records gone, the next updateAccount finds no configured account and does not
    // clear again.
    m_defaults->remove(configuredAccountKey);
    m_defaults->remove(configuredCLIAccountKey);
    setImportedModel(std::nullopt);
}

QCoro::Task<ManagerResult<QSet<QString>>> ManagerModel::availableModels(QString token) {
    co_return co_await m_credential.modelList->availableModels(std::move(token));
}

QCoro::Task<ManagerResult<ManagerAccount>> ManagerModel::verifiedCredential(QString model,
                                                                            CancelToken cancel) {
    if (!m_accountName)
        co_return ManagerError::signIn;
    // Copied because m_accountName can change during the waits; the later checks compare with this
    // copy.
    const QString name = *m_accountName;
    if (!zorvelModels().contains(model))
        co_return ManagerError::modelUnavailable;
    const QPointer<ManagerModel> self(this);

    ManagerResult<ManagerAccount> account = co_await accounts().account(mintName(), name);
    if (!account.ok())
        co_return account.failure();
    if (const ManagerResult<void> still = stillFor(self, name, cancel); !still.ok())
        co_return still.failure();
    if (!account.value().token)
        co_return ManagerError::credential;

    const ManagerResult<QSet<QString>> allowed = co_await availableModels(*account.value().token);
    if (!allowed.ok())
        co_return allowed.failure();
    if (const ManagerResult<void> still = stillFor(self, name, cancel); !still.ok())
        co_return still.failure();

    // The gateway answered for this key; the portal confirms that the key's account is still the
    // one signed in before the answer narrows anything.
    const ManagerResult<ManagerAccount> confirmed = co_await accounts().account(std::nullopt, name);
    if (!confirmed.ok())
        co_return confirmed.failure();
    if (confirmed.value().name != name)
        co_return ManagerError::accountChanged;
    if (const ManagerResult<void> still = stillFor(self, name, cancel); !still.ok())
        co_return still.failure();

    QStringList narrowed;
    // Walking the built-in list keeps its order and drops names it does not know. With A, B, C
    // built in and C, A, X allowed, the result is A, C.
    for (const QString& slug : zorvelModels()) {
        if (allowed.value().contains(slug))
            narrowed.append(slug);
    }
    // The list is narrowed even when the request then fails: asking for B in that example selects
    // A and returns modelUnavailable. An empty result leaves the selection alone.
    setModels(narrowed);
    if (!narrowed.contains(model)) {
        if (!narrowed.isEmpty())
            setSelectedModel(narrowed.first());
        co_return ManagerError::modelUnavailable;
    }
    co_return account;
}

QCoro::Task<ManagerResult<ManagerAccount>> ManagerModel::prepareCredential(QString model,
                                                                           CancelToken cancel) {
    const QPointer<ManagerModel> self(this);
    ManagerResult<ManagerAccount> account = co_await verifiedCredential(std::move(model), cancel);
    if (!account.ok())
        co_return account.failure();
    // The name that came with the key must match the shown account before the keyring is written.
    if (const ManagerResult<void> still = stillFor(self, account.value().name, cancel); !still.ok())
        co_return still.failure();
    if (!account.value().token)
        co_return ManagerError::credential;
    if (const ManagerResult<void> saved = saveCredential(*account.value().token); !saved.ok())
        co_return saved.failure();
    co_return account;
}

QCoro::Task<ManagerResult<void>> ManagerModel::verifyAccount(QString name, CancelToken cancel) {
    const QPointer<ManagerModel> self(this);
    bool confirmed = false;

    // A read already in flight on the account page answers the same question: join it.
    if (m_pendingAccountRead && accounts().atAccountPage()) {
        const QUuid readID = m_readID;
        // readAccount, applyRead and clearAccount may replace or reset the member during the wait;
        // this copy keeps the read alive.
        const std::shared_ptr<PendingAccountRead> pending = m_pendingAccountRead;
        const ManagerResult<ManagerAccount> read = co_await pending->result();
        if (!read.ok())
            co_return read.failure();
        if (!self)
            co_return ManagerError::accountChanged;
        // readAccount and clearAccount each set a new identifier, so an equal one means this
        // answer is still current.
        if (m_readID == readID) {
            if (read.value().name != name || !accounts().atAccountPage())
                co_return ManagerError::accountChanged;
            confirmed = true;
        }
        // Otherwise a newer read started or the account was cleared: ask the portal ourselves.
    }

    if (!confirmed) {
        const ManagerResult<ManagerAccount> account =
            co_await accounts().account(std::nullopt, name);
        if (!account.ok())
            co_return account.failure();
        if (!self || account.value().name != name)
            co_return ManagerError::accountChanged;
    }
    // The portal has confirmed the name, but the request may have been cancelled or the shown
    // account changed during the wait.
    co_return stillFor(self, name, cancel);
}

QCoro::Task<ManagerResult<void>>
ManagerModel::restoreCredentialIfMissing(QString account, QString model, CancelToken cancel) {
    // Only a definite absence goes on to fetch a key. A found entry is kept without comparing it,
    // and a keyring failure is reported rather than taken for a missing key.
    switch (keyring().find(keychainQuery())) {
    case Keyring::Status::ok:
        co_return ManagerResult<void>();
    case Keyring::Status::failed:
        co_return ManagerError::credential;
    case Keyring::Status::notFound:
        break;
    }
    const QPointer<ManagerModel> self(this);
    // The model's own quick key unless another source stands in for it.
    ManagerResult<QString> key = ManagerError::credential;
    if (m_credential.quickKey)
        key = co_await m_credential.quickKey->quickToken(account, std::move(model), cancel);
    else
        key = co_await quickToken(account, std::move(model), cancel);
    if (!key.ok())
        co_return key.failure();
    // A sign-out during the wait may have removed the stored key; saving without this check would
    // put one back.
    if (const ManagerResult<void> still = stillFor(self, account, cancel); !still.ok())
        co_return still.failure();
    co_return saveCredential(key.value());
}
