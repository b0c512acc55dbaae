#pragma once

#include "LifecycleServices.h"
#include "ManagerFailure.h"
#include "ProjectOptions.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// What a project turn, a Terminal launch or a native session gets from the model's preparation:
// the CLI to run and the private agent profile written for the account and model.
struct PreparedAgent {
    QString cli;     // the executable
    QString profile; // the profile folder, holding "config.toml"
    bool operator==(const PreparedAgent&) const = default;
};

// The private agent profile as the model prepares it. The application hands the model the one of
// the coding-agent adapter; tests hand it fakes. Failures carry their own sentences.
class AgentProfile {
public:
    virtual ~AgentProfile() = default;
    virtual QString profilePath() const = 0;
    // The profile's configuration carries the current marker.
    virtual bool isProfileCurrent() const = 0;
    // Rewrites the instructions file only when its text differs.
    virtual ManagerResult<void> updateProjectInstructions() const = 0;
    // Writes the catalog, the instructions and the configuration for `model`.
    virtual QCoro::Task<ManagerResult<void>> prepare(QString model,
                                                     QStringList availableModels) const = 0;
    // The account's agent home beside the profile, holding a fresh copy of its configuration.
    virtual ManagerResult<QString> accountHome(QString account) const = 0;
};

// The embedded terminal sheet that runs the agent's own interface. The native-session work
// provides it; until then the model opens no session.
class NativeSessions {
public:
    struct Launch {
        QString cli;
        QString home; // the account's agent home
        QUrl project;
        QString model;
        ProjectOptions options;
        std::optional<QString> fork; // the agent session to branch from
        QString draft;               // pasted into the prompt
    };

    virtual ~NativeSessions() = default;
    // The main window exists and shows no sheet.
    virtual bool canPresent() const = 0;
    // Shows a new session as a sheet of the main window. `onClose` runs once when it ends,
    // however it ends, also when the model closes it.
    virtual std::shared_ptr<NativeSessionControl> present(Launch launch,
                                                          std::function<void()> onClose) = 0;
};
