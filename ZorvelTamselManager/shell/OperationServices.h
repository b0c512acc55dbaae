#pragma once

#include "LifecycleServices.h"
#include "ManagerFailure.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What the model's user-started operations reach outside the shell: the coding agent's installer
// and terminal launch, and the folder panel of the main window. The application hands the model
// the real ones; tests hand it fakes.

class AgentSetup {
public:
    virtual ~AgentSetup() = default;
    // Downloads, verifies and installs the pinned CLI; the installation now in place.
    virtual QCoro::Task<ManagerResult<AgentTools::CLI>> install() const = 0;
    // Opens the CLI's own interface in a terminal, in `folder`, on the private profile.
    virtual ManagerResult<void> launch(QString folder) const = 0;
};

class FolderPanel {
public:
    struct Request {
        QString title;
        QString button;
        std::optional<QString> start; // the folder it opens in, when one is known
    };

    virtual ~FolderPanel() = default;
    // The main window exists and shows no sheet.
    virtual bool canPresent() const = 0;
    // Shows a folder-only, single-choice panel as a sheet of the main window. `done` runs once
    // with the chosen folder, or with none when the panel was dismissed.
    virtual void present(Request request, std::function<void(std::optional<QString>)> done) = 0;
};

// The Codex desktop application as the model's operations reach it. The coding-agent adapter
// provides it; tests hand the model fakes. Failures carry their own sentences.
class DesktopOperations {
public:
    virtual ~DesktopOperations() = default;
    // Verifies the application and merges the gateway provider and `model` into its own
    // configuration; the work runs away from the main thread.
    virtual QCoro::Task<ManagerResult<void>> configure(QString model) const = 0;
    // Starts the application.
    virtual ManagerResult<void> open() const = 0;
};

// A question asked as a sheet of the main window before an operation starts.
class ConfirmationSheet {
public:
    struct Request {
        QString message;
        QString informativeText;
        QString confirm; // the first button
        QString cancel;
    };

    virtual ~ConfirmationSheet() = default;
    // The main window exists and shows no sheet.
    virtual bool canPresent() const = 0;
    // Shows the question; `done` runs once, true only for the confirming button.
    virtual void present(Request request, std::function<void(bool)> done) = 0;
};
