#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The central model's operations behind the composer's native button: installing the pinned CLI
// when none is found, and opening the agent's own terminal interface on a project.
class NativeLauncher {
public:
    virtual ~NativeLauncher() = default;

    // Starts the installation of the pinned CLI, with the model's own busy status.
    virtual void installCodex() = 0;
    // Opens the native session in `project`, branching from the agent's `session` when there is
    // one, and pastes `draft` into its prompt.
    virtual void openNative(const QUrl& project, const std::optional<QString>& session,
                            const QString& draft) = 0;
};
