#pragma once

#include "ModelControls.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// What the model's lifecycle reaches outside the shell. The application hands the model the real
// ones (the coding-agent adapter, the conversation controller, the native terminal session);
// tests hand it fakes.

// The coding agent's installation as the lifecycle sees it.
class AgentTools {
public:
    struct CLI {
        QString path;  // the executable
        QString label; // how the installation is named to the user
        bool operator==(const CLI&) const = default;
    };

    virtual ~AgentTools() = default;
    // The CLI discovery finds now, if any; never fails.
    virtual std::optional<CLI> installed() const = 0;
    // The model controls of the known models in the CLI's own catalog, in its order; none when
    // the catalog query failed.
    virtual QCoro::Task<std::optional<QList<ModelControls>>> controls(CLI cli) const = 0;
    // The known model the private agent profile is written for, if any.
    virtual std::optional<QString> configuredModel() const = 0;
};

// Whether the Codex desktop application is on this machine.
class DesktopLookup {
public:
    virtual ~DesktopLookup() = default;
    virtual bool available() const = 0;
};

// The conversation controller as the account lifecycle drives it.
class ChatLifecycle {
public:
    virtual ~ChatLifecycle() = default;
    // Saves and unloads the previous owner's history and loads `account`'s (none: nobody signed
    // in); does nothing when the owner is unchanged.
    virtual void setAccount(const std::optional<QString>& account) = 0;
    // Stops a running turn, keeps its streamed text and returns once the history is written.
    virtual void shutdown() = 0;
    // Whether a turn runs, and the composer's draft: the native session opens only while no turn
    // runs, with what the user has typed.
    virtual bool running() const = 0;
    virtual QString draft() const = 0;
};

// The open native terminal session as the lifecycle ends it.
class NativeSessionControl {
public:
    virtual ~NativeSessionControl() = default;
    virtual void close() = 0;
};
