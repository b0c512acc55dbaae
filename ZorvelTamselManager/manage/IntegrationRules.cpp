/*
 * Derives what the cards show from the model's state, as functions without state of their own.
 * Facts::of() copies that state once, and the functions taking Facts work on the copy alone, so
 * answers drawn from one snapshot agree with each other. actions() makes the central decision,
 * with matchingImport() choosing between import and launch for the CLI.
 */
#include "IntegrationRules.h"

namespace IntegrationRules {

// The members are values, so a later change in the model does not reach a snapshot already taken.
Facts Facts::of(const ManagerModel& model, Destination destination) {
    Facts facts;
    facts.destination = destination;
    facts.accountName = model.accountName();
    facts.accountState = model.accountState();
    facts.models = model.models();
    facts.selectedModel = model.selectedModel();
    facts.importedModel = model.importedModel();
    facts.isInstalled = model.isInstalled();
    facts.installation = model.installation();
    facts.desktopAvailable = model.desktopAvailable();
    facts.busy = model.busy();
    return facts;
}

// The checks run in order of need: first the program, then the account, then the model. A missing
// program is therefore offered even without an account. A running operation disables buttons but
// does not remove them. With models {a, b}, b selected and a imported, the CLI gets importCLI;
// once b is imported it gets launchCLI.
QList<Button> actions(const Facts& f) {
    const bool idle = !f.busy;
    // A selection that has left the list can no longer be imported; the import button stays but is
    // disabled.
    const bool selectable = f.models.contains(f.selectedModel);
    if (f.destination == Destination::desktop) {
        if (!f.desktopAvailable)
            return {{Action::agentPage, idle}};
        if (!f.accountName)
            return {};
        return {{Action::openDesktop, idle}, {Action::importDesktop, idle && selectable}};
    }
    if (!f.isInstalled)
        return {{Action::installCLI, idle}};
    if (!f.accountName)
        return {};
    if (matchingImport(f))
        return {{Action::launchCLI, idle}};
    return {{Action::importCLI, idle && selectable}};
}

QString title(Action action) {
    switch (action) {
    case Action::installCLI:
        return QStringLiteral("安装官方 CLI");
    case Action::launchCLI:
        return QStringLiteral("打开 Codex");
    case Action::importCLI:
        return QStringLiteral("一键导入 Codex");
    case Action::openDesktop:
        return QStringLiteral("打开桌面版");
    case Action::importDesktop:
        return QStringLiteral("一键导入桌面版");
    case Action::agentPage:
        return QStringLiteral("从官网获取");
    }
    return {};
}

QString symbol(Action action) {
    switch (action) {
    case Action::installCLI:
        return QStringLiteral("arrow.down");
    case Action::launchCLI:
    case Action::agentPage:
        return QStringLiteral("arrow.up.right");
    case Action::importCLI:
    case Action::importDesktop:
        return QStringLiteral("arrow.down.to.line");
    // Deliberately empty: this button carries text only.
    case Action::openDesktop:
        return {};
    }
    return {};
}

bool isPrincipal(Action action) {
    // openDesktop appears beside importDesktop, so that pair has one filled button.
    return action != Action::openDesktop;
}

bool destinationInstalled(const Facts& f) {
    return f.destination == Destination::desktop ? f.desktopAvailable : f.isInstalled;
}

bool matchingImport(const Facts& f) {
    // importedModel is tested before it is dereferenced; without an import the answer is false.
    return f.models.contains(f.selectedModel) && f.importedModel &&
           *f.importedModel == f.selectedModel;
}

QString installationDescription(const Facts& f) {
    if (f.destination == Destination::desktop)
        return f.desktopAvailable ? QStringLiteral("已找到本机应用")
                                  : QStringLiteral("可从 OpenAI 官网获取");
    // An empty description counts as a check still under way.
    return f.installation.isEmpty() ? QStringLiteral("正在检查") : f.installation;
}

QString accountStatus(ManagerModel::AccountState state, const std::optional<QString>& name) {
    switch (state) {
    case ManagerModel::AccountState::checking:
        return QStringLiteral("正在确认账号…");
    case ManagerModel::AccountState::signedIn:
        // The name matters only in this state; the others ignore it.
        return name.value_or(QStringLiteral("已登录"));
    case ManagerModel::AccountState::signedOut:
        return QStringLiteral("尚未登录");
    case ManagerModel::AccountState::unavailable:
        return QStringLiteral("暂时无法确认账号，请刷新。");
    }
    return {};
}

} // namespace IntegrationRules
