#include "ManagerChat.h"

#include "ManagerModel.h"
#include "NativeLauncher.h"

#include <QPointer>

namespace {

const QString chooseTarget = QStringLiteral("请先选择一个正在运行的目标应用。");
const QString noAttachments =
    QStringLiteral("窗口任务使用所选应用，请移除文件附件或单独发送文件任务。");
const QString allowAccessibility =
    QStringLiteral("请在系统设置 → 辅助功能中开启无障碍支持，然后重新发送。");

// The user row of a window task names the kind of target and the application before the request.
QString windowEntryText(AppTool tool, const RunningApplication& target, const QString& prompt) {
    return u'@' + tool.rawValue() + u'（' +
           target.localizedName.value_or(QStringLiteral("所选应用")) + QStringLiteral("） ") +
           prompt;
}

} // namespace

void ManagerChat::send() {
    const QString draft = m_draft;
    const std::optional<AppTool> tool = m_tool;
    const bool allowActions = m_allowToolActions;
    const std::optional<RunningApplication> target = m_toolTarget;

    // Window tasks first: what the user must fix is reported even while a turn runs.
    if (tool) {
        const QList<RunningApplication> candidates =
            m_services.window ? m_services.window->targets(*tool) : QList<RunningApplication>();
        if (!target || !candidates.contains(*target)) {
            setStatus(chooseTarget);
            return;
        }
        if (!m_attachedFiles.isEmpty()) {
            setStatus(noAttachments);
            return;
        }
        if (!m_services.window->trusted(true)) {
            setStatus(allowAccessibility);
            return;
        }
    }

    const QString trimmed = draft.trimmed();
    const QString prompt = taskPrompt(trimmed);
    if (m_running || m_manager.busy() || prompt.isEmpty())
        return;

    const std::optional<QString> account = m_history.owner();
    if (!account || m_manager.accountName() != account) {
        m_manager.showPortal();
        return;
    }

    // A window task without a project folder is kept as a quick conversation.
    const bool quick = m_quickMode || (tool && !m_folder);

    if (usesNativeComposer()) {
        openNative(trimmed);
        return;
    }

    QUrl project;
    if (!tool && !quick) {
        if (!projectReady())
            return;
        project = *m_folder;
    } else {
        project = m_folder.value_or(QUrl::fromLocalFile(m_supportFolder));
    }

    TurnRequest request;
    request.id = QUuid::createUuid();
    request.model = m_manager.selectedModel();
    request.options = m_manager.projectOptions();
    request.effort = m_manager.quickEffort();
    request.draft = draft;
    request.tool = tool;
    request.target = target;
    request.allowActions = allowActions;
    request.files = m_attachedFiles;
    request.quick = quick;
    request.account = *account;
    request.prompt = prompt;
    request.project = project;

    m_active = request.id;
    setStartedAt(QDateTime::currentDateTime());
    request.entry = ChatEntry{QUuid::createUuid(), ChatEntry::Role::user,
                              tool ? windowEntryText(*tool, *target, prompt) : prompt};
    setPendingPrompt(request.entry);

    setDraft(QString());
    setAllowToolActions(false);
    setAttachedFiles({});
    setRunning(true);
    setStatus(QString());
    setProgress(ChatProgress::Kind::account);

    // A fresh stop handle; the previous turn's, if any, is replaced without being used.
    m_turn.emplace();
    const std::stop_token stop = m_turn->get_token();
    // The body starts once send() has returned, so `running` is seen before anything is awaited.
    QMetaObject::invokeMethod(
        this, [this, request, stop] { startTurn(request, stop); }, Qt::QueuedConnection);
}
