#include "DesktopWindowTasks.h"

#include "QuickChatTools.h"
#include "WindowTools.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// One call of the task's tools; the tools live as long as any call still runs.
QCoro::Task<QuickChatRunner::ToolResult> callTool(std::shared_ptr<WindowTools> tools, QString name,
                                                  QMap<QString, QString> args, CancelToken cancel) {
    co_return co_await tools->call(std::move(name), std::move(args), std::move(cancel));
}

} // namespace

DesktopWindowTasks::DesktopWindowTasks(ActionConfirmation& confirmation)
    : m_confirmation(confirmation) {
    // The window a target last showed its user is known only if its activation was heard: follow
    // them from the start, not from the window task's start. After the first paint, since it asks
    // the session bus.
    QTimer::singleShot(0, &Accessibility::followWindowActivations);
}

const QStringList& DesktopWindowTasks::browsers() {
    static const QStringList names = {
        QStringLiteral("firefox"),
        QStringLiteral("firefox-esr"),
        QStringLiteral("chromium"),
        QStringLiteral("chromium-browser"),
        QStringLiteral("chrome"),
        QStringLiteral("google-chrome"),
        QStringLiteral("google-chrome-stable"),
        QStringLiteral("microsoft-edge"),
        QStringLiteral("brave-browser"),
        QStringLiteral("vivaldi-bin"),
        QStringLiteral("opera"),
    };
    return names;
}

QList<RunningApplication> DesktopWindowTasks::targetsAmong(const QList<DesktopApplication>& apps,
                                                           AppTool tool) {
    QList<RunningApplication> targets;
    for (const DesktopApplication& app : apps) {
        if (tool.kind() == AppTool::Kind::browser && !browsers().contains(app.executable))
            continue;
        targets.append({app.pid, app.executable, app.name});
    }
    // Plain code-point order, deliberately not the natural order of the file lists. Compared as
    // code points rather than UTF-16 units, which would put a name with a character beyond
    // U+FFFF before one with a character from U+E000 to U+FFFF.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const RunningApplication& a, const RunningApplication& b) {
                         const QList<uint> left = a.localizedName.value_or(QString()).toUcs4();
                         const QList<uint> right = b.localizedName.value_or(QString()).toUcs4();
                         return std::lexicographical_compare(left.begin(), left.end(),
                                                             right.begin(), right.end());
                     });
    return targets;
}

QList<RunningApplication> DesktopWindowTasks::targets(AppTool tool) const {
    return targetsAmong(Accessibility::applications(), tool);
}

bool DesktopWindowTasks::trusted(bool prompt) {
    if (Accessibility::enabled())
        return true;
    return prompt && Accessibility::enable();
}

QCoro::Task<std::optional<QuickError>>
DesktopWindowTasks::run(WindowTask task, TurnEventHandler onEvent, CancelToken cancel) {
    const DesktopApplication app{task.target.pid, task.target.identifier,
                                 task.target.localizedName};
    const auto tools = std::make_shared<WindowTools>(
        app, task.target.localizedName.value_or(QStringLiteral("应用")), m_confirmation);
    QuickChatRunner::ToolPerformer perform = [tools, cancel](QString name,
                                                             QMap<QString, QString> args) {
        return callTool(tools, std::move(name), std::move(args), cancel);
    };
    co_return co_await QuickChatRunner::runTools(
        task.endpoint, task.token, task.model, task.messages, task.threadID, task.targetName,
        task.allowActions, std::move(perform), std::move(onEvent), std::move(cancel));
}
