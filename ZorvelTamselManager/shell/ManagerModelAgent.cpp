/*
 * Prepares the command line agent for an account and model, hands out a short-lived quick key, and
 * runs one user operation at a time. prepareChat and quickToken wrap inner coroutines and turn a
 * sign-in failure into a signed-out state. Waits can outlast the account, so stillFor is consulted
 * before results are written to the profile, settings or key cache. perform holds the busy flag
 * around an operation and shows its failure as status text.
 */
#include "ManagerModel.h"

#include <QPointer>

namespace {

const QString unfinishedOperation = QStringLiteral("操作未完成，请重试。");

} // namespace

// ---- agent preparation -----------------------------------------------------------------------

QCoro::Task<ManagerResult<PreparedAgent>> ManagerModel::prepareChat(QString account, QString model,
                                                                    CancelToken cancel) {
    // The model can be destroyed while the inner coroutine waits, so it is touched afterwards only
    // through this guarded pointer.
    const QPointer<ManagerModel> self(this);
    ManagerResult<PreparedAgent> result = co_await preparingChat(account, std::move(model), cancel);
    if (self && !result.ok())
        self->signInFailed(result.failure(), account);
    co_return result;
}

QCoro::Task<ManagerResult<PreparedAgent>>
ManagerModel::preparingChat(QString account, QString model, CancelToken cancel) {
    // An empty account name also compares unequal, so a signed-out model stops here.
    if (m_accountName != account)
        co_return ManagerError::accountChanged;
    const std::optional<AgentTools::CLI> cli =
        m_agent ? m_agent->installed() : std::optional<AgentTools::CLI>();
    // Callers check for a CLI before they come here; the one that does not (the Terminal launch)
    // reports the account's import as no longer valid.
    if (!cli || !m_profile)
        co_return ManagerError::accountChanged;
    const QPointer<ManagerModel> self(this);
    const PreparedAgent prepared{cli->path, m_profile->profilePath()};

    // The profile is already written for this account and model: confirm the account, put a
    // deleted key back and refresh the instructions.
    if (m_importedModel == model && m_agent->configuredModel() == model &&
        m_profile->isProfileCurrent()) {
        const ManagerResult<void> verified = co_await verifyAccount(account, cancel);
        if (!verified.ok())
            co_return verified.failure();
        const ManagerResult<void> restored =
            co_await restoreCredentialIfMissing(account, model, cancel);
        if (!restored.ok())
            co_return restored.failure();
        if (const ManagerResult<void> still = stillFor(self, account, cancel); !still.ok())
            co_return still.failure();
        if (const ManagerResult<void> updated = m_profile->updateProjectInstructions();
            !updated.ok())
            co_return updated.failure();
        co_return prepared;
    }

    // This also stores the key in the keyring and narrows m_models, so it must come before the
    // profile is written from that list.
    const ManagerResult<ManagerAccount> credential = co_await prepareCredential(model, cancel);
    if (!credential.ok())
        co_return credential.failure();
    if (const ManagerResult<void> still = stillFor(self, account, cancel); !still.ok())
        co_return still.failure();
    if (credential.value().name != account)
        co_return ManagerError::accountChanged;

    const ManagerResult<void> written = co_await m_profile->prepare(model, m_models);
    if (!written.ok())
        co_return written.failure();
    // Writing the profile waits for the CLI's catalog: nothing is stored for an account that is
    // no longer shown.
    if (const ManagerResult<void> still = stillFor(self, account, cancel); !still.ok())
        co_return still.failure();
    // updateAccount clears the credential when the first record names another account, and reads
    // the imported model back only when the second names the shown one.
    m_defaults->setValue(configuredAccountKey, account);
    m_defaults->setValue(configuredCLIAccountKey, account);
    m_defaults->setValue(selectedModelKey, model);
    setImportedModel(model);
    co_return prepared;
}

// ---- the quick key ---------------------------------------------------------------------------

QCoro::Task<ManagerResult<QString>> ManagerModel::quickToken(QString account, QString model,
                                                             CancelToken cancel) {
    const QPointer<ManagerModel> self(this);
    ManagerResult<QString> result = co_await fetchingQuickToken(account, std::move(model), cancel);
    if (self && !result.ok())
        self->signInFailed(result.failure(), account);
    co_return result;
}

QCoro::Task<ManagerResult<QString>> ManagerModel::fetchingQuickToken(QString account, QString model,
                                                                     CancelToken cancel) {
    if (m_accountName != account)
        co_return ManagerError::accountChanged;
    if (!zorvelModels().contains(model))
        co_return ManagerError::modelUnavailable;

    // With expires at 1000, an uptime of 999 is a hit and 1000 a miss. A model outside the cached
    // set also leads to a new fetch.
    if (m_quickAccess && m_quickAccess->name == account && m_quickAccess->models.contains(model) &&
        m_uptime() < m_quickAccess->expires) {
        // Taken before the wait: a later request may replace the cache meanwhile.
        const QString token = m_quickAccess->token;
        // The cache cannot tell whether the sign-in changed since the key was fetched, so the
        // portal is still asked.
        const ManagerResult<void> verified = co_await verifyAccount(account, cancel);
        if (!verified.ok())
            co_return verified.failure();
        co_return token;
    }

    const QPointer<ManagerModel> self(this);
    const ManagerResult<ManagerAccount> credential = co_await verifiedCredential(model, cancel);
    if (!credential.ok())
        co_return credential.failure();
    if (const ManagerResult<void> still = stillFor(self, account, cancel); !still.ok())
        co_return still.failure();
    if (credential.value().name != account)
        co_return ManagerError::accountChanged;
    if (!credential.value().token)
        co_return ManagerError::credential;
    const QString token = *credential.value().token;
    // verifiedCredential has just narrowed m_models, so the key is cached for the whole list and
    // switching models within it needs no new key. The lifetime counts from here, after the waits.
    m_quickAccess = QuickAccess{account, token, QSet<QString>(m_models.cbegin(), m_models.cend()),
                                m_uptime() + quickKeyLifetime};
    co_return token;
}

void ManagerModel::invalidateQuickToken(const QString& account) {
    if (m_quickAccess && m_quickAccess->name == account)
        m_quickAccess.reset();
}

// clearAccount empties the name, so a second report for the same account stops at the test. When
// prepareChat restores a missing key through quickToken, both wrappers see the failure, but only
// the first acts on it.
void ManagerModel::signInFailed(const ManagerFailure& failure, const QString& account) {
    if (!failure.is(ManagerError::signIn) || m_accountName != account)
        return;
    clearAccount();
    showPortal();
}

// ---- one operation at a time -----------------------------------------------------------------

void ManagerModel::perform(const QString& progress,
                           std::function<QCoro::Task<ManagerResult<void>>()> operation) {
    // A request made while another runs is dropped, not queued.
    if (m_busy)
        return;
    // QCoro runs a task at once up to its first wait, so flag and text are set first. Set
    // afterwards, they would leave the model busy after an operation that ended without waiting,
    // and overwrite its status.
    setBusy(true);
    setStatus(progress);
    performing(QPointer<ManagerModel>(this), std::move(operation));
}

QCoro::Task<>
ManagerModel::performing(QPointer<ManagerModel> model,
                         std::function<QCoro::Task<ManagerResult<void>>()> operation) {
    // The operation lives in this frame, so a coroutine it makes may refer to what it holds.
    const ManagerResult<void> result = co_await operation();
    if (!model)
        co_return;
    // On success the status is left as the operation set it.
    if (!result.ok()) {
        const ManagerFailure& failure = result.failure();
        const QString description = failure.description();
        model->setStatus(description.isEmpty() ? unfinishedOperation : description);
        // The desktop import does not pass through prepareChat, so this is where its sign-in
        // failure opens the portal.
        if (failure.is(ManagerError::signIn))
            model->showPortal();
    }
    model->setBusy(false);
}
