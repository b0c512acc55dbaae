#pragma once

#include "ManagerModel.h"

#include <QString>

class ManagerChat;

// The composer's main button follows the screen's situation: it stops a running turn, offers
// the account step the account needs, installs the CLI or asks for a project folder in project
// mode, and otherwise sends the draft. These are the pure rules; `PrimaryActionButton` draws
// them.
namespace PrimaryAction {

enum class Kind { stop, checking, refresh, signIn, install, chooseProject, send };

// What the rules look at, read from the two models each time the button is drawn.
struct Situation {
    bool running = false;
    ManagerModel::AccountState account = ManagerModel::AccountState::checking;
    bool quickMode = false;
    bool tool = false;       // a window-task tool is chosen
    bool toolTarget = false; // and its target application
    bool installed = false;
    bool folder = false;
    bool attachments = false;
    QString draft;
    bool busy = false;
    bool models = false; // the account may use at least one model
    bool nativeComposer = false;
};

struct Variant {
    Kind kind = Kind::send;
    QString title;
    QString symbol;
    bool enabled = false;
    bool operator==(const Variant&) const = default;
};

// The help text and opacities of the send variant; the others have neither.
inline const QString sendHelp = QStringLiteral("发送任务（Ctrl+↩）");
inline constexpr qreal sendDisabledOpacity = 0.5;

Situation situation(const ManagerModel& model, const ManagerChat& chat);

// The first variant whose condition holds, in this order: stop while a turn runs; the account
// steps (checking, unreachable, signed out); in project mode (no tool, not quick) install without
// a CLI and choose a project without a folder; otherwise send.
Variant choose(const Situation& s);

} // namespace PrimaryAction
