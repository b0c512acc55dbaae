/*
 * Decides what the main button offers in two steps. situation copies the needed state out of the
 * two models, and choose maps that copy to a kind, title, symbol and enabled flag without touching
 * the models, so equal situations give equal variants.
 */
#include "PrimaryAction.h"

#include "ManagerChat.h"

namespace PrimaryAction {

Situation situation(const ManagerModel& model, const ManagerChat& chat) {
    Situation s;
    s.running = chat.running();
    s.account = model.accountState();
    s.quickMode = chat.quickMode();
    s.tool = chat.tool().has_value();
    s.toolTarget = chat.toolTarget().has_value();
    s.installed = model.isInstalled();
    s.folder = chat.folder().has_value();
    s.attachments = !chat.attachedFiles().isEmpty();
    s.draft = chat.draft();
    s.busy = model.busy();
    s.models = !model.models().isEmpty();
    s.nativeComposer = chat.usesNativeComposer();
    return s;
}

// The order matters: a running turn can be stopped whatever the account state, and account steps
// come before project setup.
Variant choose(const Situation& s) {
    using State = ManagerModel::AccountState;
    if (s.running)
        return {Kind::stop, QStringLiteral("停止"), QStringLiteral("stop.fill"), true};
    if (s.account == State::checking)
        return {Kind::checking, QStringLiteral("正在确认账号…"), QStringLiteral("arrow.clockwise"),
                false};
    if (s.account == State::unavailable)
        return {Kind::refresh, QStringLiteral("刷新账号"), QStringLiteral("arrow.clockwise"), true};
    if (s.account == State::signedOut)
        return {Kind::signIn, QStringLiteral("登录账号"), QStringLiteral("arrow.right"), true};
    // A chosen tool or quick mode skips both the CLI and the folder checks below.
    const bool projectMode = !s.tool && !s.quickMode;
    if (projectMode && !s.installed)
        return {Kind::install, QStringLiteral("安装 Codex CLI"),
                QStringLiteral("arrow.down.to.line"), !s.busy};
    if (projectMode && !s.folder)
        return {Kind::chooseProject, QStringLiteral("选择项目"), QStringLiteral("folder"), true};
    // The draft only counts when nothing is attached.
    const bool request = s.attachments || !s.draft.trimmed().isEmpty();
    // Only a chosen tool needs a target. A draft of spaces with no attachment leaves send
    // disabled; one attachment with an empty draft is enough.
    const bool target = !s.tool || s.toolTarget;
    return {Kind::send, s.nativeComposer ? QStringLiteral("进入原生输入") : QStringLiteral("发送"),
            QStringLiteral("arrow.up"), request && target && !s.busy && s.models};
}

} // namespace PrimaryAction
