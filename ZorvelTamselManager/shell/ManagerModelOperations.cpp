/*
 * Splits each operation into a plain entry point, which checks what can be checked at once and
 * hands a closure to perform(), and a coroutine that does the waiting work and returns a result or
 * a failure. The steps are linked by stored state: an import records the account and model it was
 * made for, and a launch goes ahead only when those records still match. Because the model can be
 * destroyed or the account can change during a wait, the coroutines check again after their awaits
 * before they touch members or write preferences.
 */
#include "ManagerModel.h"

#include <QPointer>

// The user-started operations of the model: installing the CLI, importing the gateway into its
// private profile and opening it in a terminal. Each runs through perform(), one at a time.

namespace {

const QString installing = QStringLiteral("正在下载并核验官方 Codex CLI…");
const QString importing = QStringLiteral("正在验证账号的模型权限…");
const QString opening = QStringLiteral("正在打开 Codex CLI…");
const QString folderTitle = QStringLiteral("选择 Codex 的项目文件夹");
const QString folderButton = QStringLiteral("打开项目");
const QString opened = QStringLiteral("已打开 Codex CLI。模型用量从 Zorvel Tamsel 余额扣除。");

// A part the application always provides is missing: the operation cannot be done.
ManagerFailure unfinished() {
    return ManagerFailure::passedOn(QString());
}

} // namespace

void ManagerModel::installCodex() {
    perform(installing, [this] { return installingCodex(); });
}

QCoro::Task<ManagerResult<void>> ManagerModel::installingCodex() {
    if (!m_setup)
        co_return unfinished();
    // The guard lives in the coroutine frame, so it can still be read after the model is
    // destroyed; QPointer turns null then, and no member may be used past that point.
    const QPointer<ManagerModel> self(this);
    const ManagerResult<AgentTools::CLI> installed = co_await m_setup->install();
    if (!self)
        co_return unfinished();
    if (!installed.ok())
        co_return installed.failure();
    detectApps();
    setStatus(QStringLiteral("已安装 ") + installed.value().label + QStringLiteral("。"));
    co_return ManagerResult<void>();
}

void ManagerModel::importCodex() {
    if (!m_accountName) {
        showPortal();
        return;
    }
    const QString model = m_selectedModel;
    perform(importing, [this, model] { return importingCodex(model); });
}

// The model name is taken by value because the coroutine outlives the call that started it; a
// reference could dangle after the first suspension.
QCoro::Task<ManagerResult<void>> ManagerModel::importingCodex(QString model) {
    if (!m_profile || !m_accountName)
        co_return unfinished();
    const QString account = *m_accountName;
    const QPointer<ManagerModel> self(this);
    const CancelToken uncancelled;
    const ManagerResult<ManagerAccount> credential = co_await prepareCredential(model, uncancelled);
    if (!credential.ok())
        co_return credential.failure();
    if (const ManagerResult<void> still = stillFor(self, account, uncancelled); !still.ok())
        co_return still.failure();
    const ManagerResult<void> written = co_await m_profile->prepare(model, m_models);
    if (!written.ok())
        co_return written.failure();
    // Writing the profile waits for the CLI's catalog; an account that changed meanwhile must
    // not be recorded as the one the profile was made for.
    if (const ManagerResult<void> still = stillFor(self, account, uncancelled); !still.ok())
        co_return still.failure();
    // The credential carries its own account name, which must match the one noted at the start
    // even though the signed-in account has just been checked.
    if (credential.value().name != account)
        co_return ManagerError::accountChanged;

    // Nothing is recorded until every check has passed, so a failed import leaves the earlier
    // account and model entries as they were.
    m_defaults->setValue(configuredAccountKey, account);
    m_defaults->setValue(configuredCLIAccountKey, account);
    m_defaults->setValue(selectedModelKey, model);
    setImportedModel(model);
    setStatus(QStringLiteral("已导入 ") + model + QStringLiteral("，可以启动 Codex。"));
    co_return ManagerResult<void>();
}

void ManagerModel::launchCodex() {
    if (m_busy)
        return;
    if (!m_accountName) {
        showPortal();
        return;
    }
    if (!m_importedModel || *m_importedModel != m_selectedModel) {
        // The user starts the launch again once the profile is written.
        importCodex();
        return;
    }
    if (!m_folderPanel || !m_folderPanel->canPresent())
        return;
    FolderPanel::Request request{folderTitle, folderButton, std::nullopt};
    const QString last = m_defaults->value(lastProjectKey).toString();
    if (!last.isEmpty())
        request.start = last;
    const QPointer<ManagerModel> self(this);
    m_folderPanel->present(request, [self](const std::optional<QString>& folder) {
        if (!self || !folder)
            return;
        // The selection is read only now, since it may have changed while the panel was open;
        // launchingCodex() refuses a model other than the imported one.
        const QString model = self->m_selectedModel;
        ManagerModel* const raw = self.data();
        self->perform(
            opening, [raw, folder = *folder, model] { return raw->launchingCodex(folder, model); });
    });
}

QCoro::Task<ManagerResult<void>> ManagerModel::launchingCodex(QString folder, QString model) {
    if (!m_accountName)
        co_return ManagerError::accountChanged;
    const QString account = *m_accountName;
    // A missing key reads as an empty string, so contains() is needed to tell no record from a
    // record of an empty name.
    if (m_defaults->value(configuredCLIAccountKey).toString() != account ||
        !m_defaults->contains(configuredCLIAccountKey))
        co_return ManagerError::accountChanged;
    if (m_importedModel != model)
        co_return ManagerError::modelUnavailable;
    if (!m_setup)
        co_return unfinished();

    const QPointer<ManagerModel> self(this);
    const CancelToken uncancelled;
    const ManagerResult<PreparedAgent> prepared = co_await prepareChat(account, model, uncancelled);
    if (!prepared.ok())
        co_return prepared.failure();
    if (const ManagerResult<void> still = stillFor(self, account, uncancelled); !still.ok())
        co_return still.failure();
    if (const ManagerResult<void> launched = m_setup->launch(folder); !launched.ok())
        co_return launched.failure();
    // Stored only after a successful launch; launchCodex() offers it as the starting folder next
    // time.
    m_defaults->setValue(lastProjectKey, folder);
    setStatus(opened);
    co_return ManagerResult<void>();
}
