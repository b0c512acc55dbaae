#include "CodexAdapter.h"

#include "BuildConfig.h"
#include "PrivateFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>

namespace {

QString joined(const QString& folder, const QString& relative) {
    return QDir(folder).filePath(relative);
}

// What the platform file manager calls an executable file: a regular file (after following
// links) that this user may run.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> textMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Waits until the process has ended or the deadline has passed; true when it has ended. A program
// that cannot be started never reports "finished", only a change of state, so the start is
// awaited first.
QCoro::Task<bool> ended(QProcess& process, QDeadlineTimer deadline) {
    const auto left = [&deadline] {
        return deadline.isForever()
                   ? std::chrono::milliseconds(-1)
                   : std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
    };
    while (process.state() == QProcess::Starting && !deadline.hasExpired())
        co_await qCoro(&process, &QProcess::stateChanged, left());
    if (process.state() == QProcess::Running)
        co_await qCoro(process).waitForFinished(left());
    co_return process.state() == QProcess::NotRunning;
}

// A launch failure is the system's own; it is what the user sees.
void throwIfNotStarted(const QProcess& process) {
    if (process.error() == QProcess::FailedToStart)
        throw AdapterError(process.errorString());
}

} // namespace

const QString CodexAdapter::profileMarker = QStringLiteral("# Zorvel Tamsel CLI profile 4");
const QString CodexAdapter::keyringAccount = QStringLiteral("zorvel-cli");
const QString CodexAdapter::desktopLabel = QStringLiteral("ChatGPT 内置 Codex CLI");
const QString CodexAdapter::userLabel = QStringLiteral("本机 Codex CLI");

QString CodexAdapter::managedLabel() {
    return QStringLiteral("官方 Codex CLI ") + BuildConfig::cliVersion();
}

CodexAdapter::Places CodexAdapter::Places::forHome(const QString& home, const QString& support) {
    Places places;
    places.home = home;
    places.support = support;
    // The ChatGPT application may carry a plain CLI; it is looked for system-wide first, then in
    // the user's own applications folder.
    places.desktopBundles = {QStringLiteral("/Applications/ChatGPT.app"),
                             joined(home, QStringLiteral("Applications/ChatGPT.app"))};
    places.userCLIs = {joined(home, QStringLiteral(".local/bin/codex")),
                       joined(home, QStringLiteral(".npm-global/bin/codex")),
                       QStringLiteral("/opt/homebrew/bin/codex"),
                       QStringLiteral("/usr/local/bin/codex"),
                       // Debian's npm installs global packages under /usr.
                       QStringLiteral("/usr/bin/codex")};
    places.terminals = BuildConfig::terminals();
    places.gatewayApiBase = BuildConfig::gatewayApiBase();
    places.keyringService = BuildConfig::keyringService();
    return places;
}

CodexAdapter::CodexAdapter(Places places) : m_places(std::move(places)) {}

QString CodexAdapter::profilePath() const {
    return joined(supportPath(), QStringLiteral("Codex"));
}
QString CodexAdapter::releasesPath() const {
    return joined(supportPath(), QStringLiteral("Releases"));
}
QString CodexAdapter::managedReleasePath() const {
    return joined(releasesPath(), m_places.release.folderName());
}
QString CodexAdapter::launchPath() const {
    return joined(supportPath(), QStringLiteral("Launch"));
}
QString CodexAdapter::projectsPath() const {
    return joined(supportPath(), QStringLiteral("Projects"));
}
QString CodexAdapter::chatSessionsPath() const {
    return joined(supportPath(), QStringLiteral("Chat Sessions"));
}

QStringList CodexAdapter::models() {
    return BuildConfig::builtinModels();
}

std::optional<CodexAdapter::Installation> CodexAdapter::installed() const {
    if (auto managed = managedInstallation(managedReleasePath(), m_places.release))
        return managed;
    for (const QString& bundle : m_places.desktopBundles) {
        const QString path = joined(bundle, BuildConfig::desktopBundleCLI());
        if (isExecutableFile(path))
            return Installation{path, desktopLabel, false};
    }
    for (const QString& path : m_places.userCLIs) {
        if (isExecutableFile(path))
            return Installation{path, userLabel, false};
    }
    return std::nullopt;
}

std::optional<CodexAdapter::Installation>
CodexAdapter::managedInstallation(const QString& folder, const CodexRelease& release) {
    static const QString entrypoint = QStringLiteral("bin/codex");
    for (const char* part : {"bin/codex", "bin/codex-code-mode-host", "codex-path/rg"}) {
        if (!isExecutableFile(joined(folder, QLatin1String(part))))
            return std::nullopt;
    }
    QFile file(joined(folder, QStringLiteral("codex-package.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject package = document.object();
    if (textMember(package, "version") != release.version ||
        textMember(package, "target") != release.target ||
        textMember(package, "entrypoint") != entrypoint)
        return std::nullopt;
    return Installation{joined(folder, entrypoint), release.label(), true};
}

QString CodexAdapter::preferredPath() const {
    return m_places.home +
           QStringLiteral(
               "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
}

QProcessEnvironment CodexAdapter::queryEnvironment() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), preferredPath());
    environment.insert(QStringLiteral("CODEX_HOME"), profilePath());
    environment.insert(QStringLiteral("HOME"), m_places.home);
    return environment;
}

void CodexAdapter::makeDirectory(const QString& path) {
    if (const std::optional<FolderFailure> failure = makePrivateFolder(path))
        throw AdapterError(qt_error_string(failure->error));
}

void CodexAdapter::writePrivate(const QByteArray& bytes, const QString& path,
                                QFileDevice::Permissions permissions) {
    QSaveFile file(path);
    // Unbuffered, so a short write (a full disk, a file-size limit) shows in write()'s count: a
    // buffered flush can lose its tail and still let commit() put the torn file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size() || !file.commit())
        throw AdapterError(file.errorString());
    QFile written(path);
    if (!written.setPermissions(permissions))
        throw AdapterError(written.errorString());
}

QCoro::Task<void> CodexAdapter::run(QString program, QStringList arguments, QString failure) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    co_await ended(process, QDeadlineTimer(QDeadlineTimer::Forever));
    throwIfNotStarted(process);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw AdapterError(failure);
}

QCoro::Task<QByteArray> CodexAdapter::output(QString executable, QStringList arguments) const {
    // The frame keeps its own copy: the caller's adapter may be gone before the CLI answers.
    return queryOutput(*this, std::move(executable), std::move(arguments));
}

QCoro::Task<QByteArray> CodexAdapter::queryOutput(CodexAdapter adapter, QString executable,
                                                  QStringList arguments) {
    QProcess process;
    process.setProcessEnvironment(adapter.queryEnvironment());
    process.setWorkingDirectory(adapter.profilePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);

    // A CLI that never finishes would otherwise hold its caller for good; past the limit it is
    // ended and the query fails like any other.
    process.start(executable, arguments, QIODevice::ReadOnly);
    if (!co_await ended(process, QDeadlineTimer(adapter.m_places.queryTimeLimitMs))) {
        process.kill();
        process.waitForFinished(5000);
        throw AdapterError(AdapterError::queryFailed);
    }
    throwIfNotStarted(process);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw AdapterError(AdapterError::queryFailed);
    co_return process.readAllStandardOutput();
}
