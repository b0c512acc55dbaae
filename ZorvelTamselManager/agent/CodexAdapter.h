#pragma once

#include "AdapterError.h"
#include "CancelToken.h"
#include "CodexRelease.h"
#include "ModelControls.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// The application's small, stateless handle on the Codex command-line agent: where the support
// folder and its sub-folders are, which CLI to run, how a CLI is started, and the private agent
// profile the application writes for it. A value: copy it freely; every operation recomputes its
// paths, nothing is cached between calls. Failures are thrown as AdapterError.
class CodexAdapter {
public:
    // One CLI found on this machine.
    struct Installation {
        QString path;  // the executable to run
        QString label; // how the installation is named to the user
        bool isManaged = false;
        bool operator==(const Installation&) const = default;
    };

    // Where the adapter looks and what it writes into the profile. The application describes the
    // running user with forHome(); tests aim an adapter at temporary folders and a local gateway.
    struct Places {
        QString home;                  // the user's home folder
        QString support;               // the application-support folder
        QStringList desktopBundles;    // desktop application folders that may carry a CLI
        QStringList userCLIs;          // CLIs the user may have installed, in search order
        QString gatewayApiBase;        // the model provider's base URL in "config.toml"
        QString keyringService;        // the keyring item the agent reads its key from
        int queryTimeLimitMs = 30'000; // a catalog or version query that takes longer is ended
        CodexRelease release = CodexRelease::pinned(); // the release installed and recognised
        QStringList terminals; // terminal emulators a launch may start, in order of preference

        // The standard places of a user whose home and support folders are these.
        static Places forHome(const QString& home, const QString& support);
    };

    explicit CodexAdapter(Places places);

    const Places& places() const { return m_places; }

    // The support folder and the folders the agent keeps in it.
    QString supportPath() const { return m_places.support; }
    QString profilePath() const;
    QString releasesPath() const;
    QString managedReleasePath() const;
    QString launchPath() const;
    QString projectsPath() const;
    QString chatSessionsPath() const;

    // The model slugs the adapter accepts, in order.
    static QStringList models();
    static const QString profileMarker;
    static const QString keyringAccount;
    static QString managedLabel();
    static const QString desktopLabel;
    static const QString userLabel;

    // Discovery: the managed install, then a desktop application's CLI, then the user's own.
    // Never fails; a missing, unreadable or malformed candidate only moves the search on.
    std::optional<Installation> installed() const;
    // The release laid out in `folder`, or none; also checks an unpacked package.
    static std::optional<Installation>
    managedInstallation(const QString& folder,
                        const CodexRelease& release = CodexRelease::pinned());

    // Downloads, verifies and installs the release as the managed installation
    // (CodexInstaller.cpp); returns it, or the valid one already in place.
    QCoro::Task<Installation> install(CancelToken cancel = {}) const;

    // Opens the CLI's own interface in a terminal emulator, in `workingDirectory` or, without
    // one, in the "Projects" folder, on the private profile (CodexLaunch.cpp). Returns once the
    // terminal has started; it runs a one-time script that deletes itself.
    void launch(const std::optional<QString>& workingDirectory) const;
    // The text of that script.
    QByteArray launchScript(const QString& executable, const QString& workingDirectory) const;
    // `text` as one single-quoted shell word.
    static QString shellQuoted(const QString& text);

    // The search path handed to the CLI: the user's own bin folder before the usual ones.
    QString preferredPath() const;
    // Exactly the environment of a catalog or version query.
    QProcessEnvironment queryEnvironment() const;

    // Creates `path` and its missing parents; only folders it creates get mode 0700.
    static void makeDirectory(const QString& path);
    // Replaces `path` atomically with `bytes`, then sets `permissions`. A file whose mode could
    // not be set stays written.
    static void writePrivate(const QByteArray& bytes, const QString& path,
                             QFileDevice::Permissions permissions);
    static constexpr QFileDevice::Permissions privateFile =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions privateProgram = privateFile | QFileDevice::ExeOwner;

    // Runs a program with the application's environment and folder, output discarded; a non-zero
    // exit throws `failure`.
    static QCoro::Task<void> run(QString program, QStringList arguments, QString failure);
    // Runs a CLI in the profile folder with queryEnvironment() and returns its standard output.
    // A non-zero exit, a crash or a run past the time limit throws AdapterError::queryFailed.
    QCoro::Task<QByteArray> output(QString executable, QStringList arguments) const;

    // The model controls of the known models in the installation's own catalog, in its order.
    QCoro::Task<QList<ModelControls>> controls(Installation installation) const;
    // Writes the private profile for `model`: filtered catalog, instructions, then "config.toml".
    QCoro::Task<void> prepare(QString model, QStringList availableModels) const;
    // Rewrites "instructions.md" only when its bytes differ from the built-in text.
    void updateProjectInstructions() const;

    // Read back from "config.toml": the model its first non-empty line names, if a known one,
    // and whether its second non-empty line is the current profile marker.
    std::optional<QString> configuredModel() const;
    bool isProfileCurrent() const;

    // The built-in model instructions, byte for byte.
    static QByteArray instructions();
    // A TOML basic string holding `text`.
    static QString tomlString(const QString& text);

private:
    QString configText(const QString& model, const QString& catalogPath) const;
    QStringList profileLines() const;

    static QCoro::Task<QByteArray> queryOutput(CodexAdapter adapter, QString executable,
                                               QStringList arguments);
    static QCoro::Task<QList<ModelControls>> readControls(CodexAdapter adapter,
                                                          Installation installation);
    static QCoro::Task<void> writeProfile(CodexAdapter adapter, QString model,
                                          QStringList availableModels);

    Places m_places;
};
