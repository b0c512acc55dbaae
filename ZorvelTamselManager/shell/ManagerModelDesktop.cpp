#include "ManagerModel.h"

#include "BuildConfig.h"

#include <QPointer>

// The operations on the Codex desktop application: importing the gateway provider into its own
// configuration after the user confirms, and opening it.

namespace {

const QString importing = QStringLiteral("正在导入 Codex 桌面版配置…");
const QString question = QStringLiteral("给 Codex 桌面版导入模型？");
const QString confirmImport = QStringLiteral("导入");
const QString cancelImport = QStringLiteral("取消");
const QString cannotOpen = QStringLiteral("未能打开 Codex 桌面版。");

QString explanation(const QString& model) {
    return QStringLiteral("Codex 桌面版新对话将默认使用 Zorvel Tamsel 和 ") + model +
           QStringLiteral("，模型用量计入当前账号。桌面版默认请求可能超过网关审核上限，日常使用请"
                          "先选管理器的 CLI 配置。可在 Codex 的「模型提供方」设置中切回。");
}

} // namespace

void ManagerModel::importDesktop() {
    if (m_busy)
        return;
    if (!m_desktopAvailable) {
        openAgentPage();
        return;
    }
    if (!m_accountName) {
        showPortal();
        return;
    }
    if (!m_confirmation || !m_confirmation->canPresent())
        return;
    const QString model = m_selectedModel;
    const QPointer<ManagerModel> self(this);
    m_confirmation->present(
        {question, explanation(model), confirmImport, cancelImport}, [self, model](bool confirmed) {
            if (!self || !confirmed)
                return;
            ManagerModel* const raw = self.data();
            raw->perform(importing, [raw, model] { return raw->finishDesktopImport(model); });
        });
}

QCoro::Task<ManagerResult<void>> ManagerModel::finishDesktopImport(QString model) {
    if (!m_desktopApp || !m_accountName)
        co_return ManagerFailure::passedOn(QString());
    const QString account = *m_accountName;
    const QPointer<ManagerModel> self(this);
    const CancelToken uncancelled;
    const ManagerResult<ManagerAccount> credential = co_await prepareCredential(model, uncancelled);
    if (!credential.ok())
        co_return credential.failure();
    if (const ManagerResult<void> still = stillFor(self, account, uncancelled); !still.ok())
        co_return still.failure();
    const ManagerResult<void> configured = co_await m_desktopApp->configure(model);
    if (!configured.ok())
        co_return configured.failure();
    // The desktop application now reads the key kept for this account; another account shown
    // meanwhile must not be recorded as the one it was made for.
    if (const ManagerResult<void> still = stillFor(self, account, uncancelled); !still.ok())
        co_return still.failure();
    if (credential.value().name != account)
        co_return ManagerError::accountChanged;

    // The CLI's private profile is not written here: its account and model stay as they were.
    m_defaults->setValue(configuredAccountKey, account);
    m_defaults->setValue(selectedModelKey, model);
    setStatus(QStringLiteral("已导入 ") + model +
              QStringLiteral("。请重启 Codex 桌面版并新建对话。"));
    co_return ManagerResult<void>();
}

void ManagerModel::openDesktop() {
    if (!m_desktopAvailable) {
        openAgentPage();
        return;
    }
    if (!m_desktopApp) {
        setStatus(cannotOpen);
        return;
    }
    const ManagerResult<void> opened = m_desktopApp->open();
    if (opened.ok())
        return;
    const QString description = opened.failure().description();
    setStatus(description.isEmpty() ? cannotOpen : description);
}

void ManagerModel::openAgentPage() {
    if (m_urlOpener)
        m_urlOpener->openUrl(BuildConfig::agentPage());
}
