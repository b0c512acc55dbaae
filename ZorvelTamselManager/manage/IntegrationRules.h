#pragma once

#include "ManagerModel.h"
#include "ManagerPages.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the integration and account cards decide from the model's published state, free of
// widgets: which action buttons stand in the card, whether each may be pressed, and the texts
// that depend on the state.
namespace IntegrationRules {

// The model's state as the cards read it.
struct Facts {
    Destination destination = Destination::cli;
    std::optional<QString> accountName;
    ManagerModel::AccountState accountState = ManagerModel::AccountState::checking;
    QStringList models;
    QString selectedModel;
    std::optional<QString> importedModel;
    bool isInstalled = false;
    QString installation;
    bool desktopAvailable = false;
    bool busy = false;

    static Facts of(const ManagerModel& model, Destination destination);
};

enum class Action {
    installCLI,    // "安装官方 CLI"
    launchCLI,     // "打开 Codex"
    importCLI,     // "一键导入 Codex"
    openDesktop,   // "打开桌面版"
    importDesktop, // "一键导入桌面版"
    agentPage,     // "从官网获取"
};

struct Button {
    Action action;
    bool enabled = true;
    bool operator==(const Button&) const = default;
};

// The action group of the card, in the order it is laid out: nothing, one button or two.
QList<Button> actions(const Facts& facts);

QString title(Action action);
QString symbol(Action action);
// The filled principal look; the others are bordered.
bool isPrincipal(Action action);

bool destinationInstalled(const Facts& facts);
// The profile was imported for the chosen model, and that model may still be used.
bool matchingImport(const Facts& facts);
QString installationDescription(const Facts& facts);
// The account line: the name, or what the account state says.
QString accountStatus(ManagerModel::AccountState state, const std::optional<QString>& name);

} // namespace IntegrationRules
