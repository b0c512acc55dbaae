// The import of the gateway provider into the desktop application's own configuration. The
// configuration is the user's, so the import writes only three keys, never replaces a provider of
// the same name that differs from its own, rehearses the write on a copy in a private temporary
// folder through the application's own configuration server, and writes the real file only when
// the rehearsal changed exactly what the edits prescribe and the file did not change meanwhile.

#include "CodexAdapter.h"
#include "DesktopCodex.h"
#include "DesktopConfigServer.h"
#include "Keyring.h"
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <memory>
#include <optional>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Failure = DesktopCodex::Failure;

const QString authKey = QStringLiteral("auth");
const QString nameKey = QStringLiteral("name");
const QString baseURLKey = QStringLiteral("base_url");
const QString wireKey = QStringLiteral("wire_api");
const QString responses = QStringLiteral("responses");
const QString commandKey = QStringLiteral("command");
const QString argumentsKey = QStringLiteral("args");
const QString providersKey = QStringLiteral("model_providers");
const QString modelKey = QStringLiteral("model");
const QString providerChoiceKey = QStringLiteral("model_provider");
// How long a rehearsal server may take to end before its folder is removed.
constexpr std::chrono::milliseconds rehearsalExit{5'000};

Failure systemError(int error) {
    return Failure::passedOn(qt_error_string(error));
}

QJsonObject edit(const QString& keyPath, const QJsonValue& value) {
    return {{QStringLiteral("keyPath"), keyPath},
            {QStringLiteral("mergeStrategy"), QStringLiteral("replace")},
            {QStringLiteral("value"), value}};
}

bool isText(const QJsonValue& value, const QString& text) {
    return value.isString() && value.toString() == text;
}

// The configuration folder of this import's rehearsal and the server started on it. The folder is
// removed with everything the server made in it once that server has ended: one still running
// could write into a folder being removed.
class Rehearsal {
public:
    explicit Rehearsal(const QString& temporaryFolder)
        : m_path(QDir(temporaryFolder)
                     .filePath(DesktopCodex::rehearsalPrefix +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())) {
        if (::mkdir(QFile::encodeName(m_path).constData(), 0700) != 0)
            throw systemError(errno);
        // Whatever the umask took away, the folder is exactly 0700.
        ::chmod(QFile::encodeName(m_path).constData(), 0700);
    }
    ~Rehearsal() { end(); }

    const QString& path() const { return m_path; }
    DesktopConfigServer& serve(const QString& executable, const QString& folder,
                               const QProcessEnvironment& environment,
                               std::chrono::milliseconds timeLimit) {
        m_server =
            std::make_unique<DesktopConfigServer>(executable, folder, environment, timeLimit);
        return *m_server;
    }
    void end() {
        if (m_server)
            m_server->close(rehearsalExit);
        m_server.reset();
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
        m_path.clear();
    }

private:
    QString m_path;
    std::unique_ptr<DesktopConfigServer> m_server;
};

// Writes `bytes` as a new file; an existing one is never overwritten.
void writeNew(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw systemError(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            throw systemError(error);
        }
        done += written;
    }
    if (::close(fd) != 0)
        throw systemError(errno);
}

} // namespace

bool DesktopCodex::acceptsModel(const QString& model) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("gpt-[a-z0-9.-]{1,48}")));
    return pattern.match(model).hasMatch();
}

QJsonObject DesktopCodex::providerEntry() const {
    QJsonArray arguments;
    for (const QString& argument :
         KeyringLookup::arguments({m_settings.keyringService, CodexAdapter::keyringAccount}))
        arguments.append(argument);
    return {{nameKey, providerName},
            {baseURLKey, m_settings.gatewayApiBase},
            {wireKey, responses},
            {QStringLiteral("requires_openai_auth"), false},
            {QStringLiteral("supports_websockets"), false},
            {authKey, QJsonObject{{commandKey, KeyringLookup::program},
                                  {argumentsKey, arguments},
                                  {QStringLiteral("timeout_ms"), 30000}}}};
}

bool DesktopCodex::providerMatches(const QJsonValue& existing) const {
    if (!existing.isObject())
        return false;
    const QJsonObject entry = existing.toObject();
    const QJsonObject expected = providerEntry();
    if (!entry.value(authKey).isObject())
        return false;
    const QJsonObject auth = entry.value(authKey).toObject();
    const QJsonValue wire = entry.value(wireKey);
    // Settings the user may have tuned (a time-out) do not matter; anything that changes which
    // endpoint is asked, with which credential, does.
    return isText(entry.value(nameKey), providerName) &&
           isText(entry.value(baseURLKey), m_settings.gatewayApiBase) &&
           (!wire.isString() || wire.toString() == responses) &&
           entry.value(QStringLiteral("requires_openai_auth")) != QJsonValue(true) &&
           entry.value(QStringLiteral("supports_websockets")) != QJsonValue(true) &&
           isText(auth.value(commandKey), KeyringLookup::program) &&
           auth.value(argumentsKey) == expected.value(authKey).toObject().value(argumentsKey) &&
           !entry.contains(QStringLiteral("env_key")) &&
           !entry.contains(QStringLiteral("experimental_bearer_token")) &&
           !entry.contains(QStringLiteral("gateway_oauth"));
}

QJsonArray DesktopCodex::edits(const QJsonObject& config, const QString& model) const {
    QJsonArray result;
    const QJsonObject providers = config.value(providersKey).toObject();
    if (providers.contains(providerKey)) {
        if (!providerMatches(providers.value(providerKey)))
            throw Failure(Failure::providerConflict);
    } else {
        result.append(edit(providersKey + QLatin1Char('.') + providerKey, providerEntry()));
    }
    if (!isText(config.value(modelKey), model))
        result.append(edit(modelKey, model));
    if (!isText(config.value(providerChoiceKey), providerKey))
        result.append(edit(providerChoiceKey, providerKey));
    return result;
}

std::optional<QByteArray> DesktopCodex::snapshot(const QString& path) {
    // Opened without following a link and without waiting on a pipe, then judged by what was
    // opened, so the file read is the file checked.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            throw Failure(Failure::configPath);
        throw systemError(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw systemError(error);
    }
    if (!S_ISREG(info.st_mode) || info.st_size > configurationLimit) {
        ::close(fd);
        throw Failure(Failure::configPath);
    }
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            throw systemError(error);
        }
        if (count == 0)
            break;
        bytes.append(chunk, count);
        // A file that grew past the limit since it was measured is judged as it is now.
        if (bytes.size() > configurationLimit) {
            ::close(fd);
            throw Failure(Failure::configPath);
        }
    }
    ::close(fd);
    return bytes;
}

QCoro::Task<void> DesktopCodex::configure(QString model) const {
    const DesktopCodex self = *this;
    // Every step, the look-up and the folder's path included, runs on a worker thread; failures
    // cross back as values. The future is named: g++ 12 destroys temporaries of an awaited
    // expression twice.
    QFuture<std::optional<Failure>> work =
        QtConcurrent::run([self, model]() -> std::optional<Failure> {
            try {
                self.configureNow(model);
                return std::nullopt;
            } catch (const Failure& failure) {
                return failure;
            } catch (const std::exception& error) {
                return Failure::passedOn(QString::fromUtf8(error.what()));
            }
        });
    const std::optional<Failure> failure = co_await work;
    if (failure)
        throw *failure;
}

void DesktopCodex::configureNow(const QString& model) const {
    if (!acceptsModel(model))
        throw Failure(Failure::invalidModel);
    const std::optional<DesktopBundle> bundle = installation();
    if (!bundle)
        throw Failure(Failure::notInstalled);
    const QString home = configurationHome();
    verify(*bundle);
    configure(model, *bundle, home);
}

void DesktopCodex::configure(const QString& model, const DesktopBundle& bundle,
                             const QString& requestedHome) const {
    if (const std::optional<FolderFailure> failure = makePrivateFolder(requestedHome))
        throw systemError(failure->error);
    const QString file =
        QDir(canonicalDirectory(requestedHome)).filePath(QStringLiteral("config.toml"));
    const std::optional<QByteArray> before = snapshot(file);

    // Closed on every way out, by its owner or, on a failure, by its destruction.
    auto real =
        std::make_unique<DesktopConfigServer>(bundle.executable, QFileInfo(file).path(),
                                              m_settings.environment, m_settings.requestTimeLimit);
    const DesktopConfigServer::Layer layer = real->userLayer(file);
    const QJsonArray changes = edits(layer.config, model);
    if (changes.isEmpty()) {
        real->close();
        return;
    }

    {
        Rehearsal rehearsal(m_settings.temporaryFolder);
        const QString rehearsalFile =
            QDir(canonicalDirectory(rehearsal.path())).filePath(QStringLiteral("config.toml"));
        if (before)
            writeNew(rehearsalFile, *before);
        DesktopConfigServer& trial =
            rehearsal.serve(bundle.executable, QFileInfo(rehearsalFile).path(),
                            m_settings.environment, m_settings.requestTimeLimit);
        const DesktopConfigServer::Layer start = trial.userLayer(rehearsalFile);
        trial.write(changes, rehearsalFile, start.version);
        const QJsonObject result = trial.userLayer(rehearsalFile).config;
        rehearsal.end();

        QJsonObject expected = start.config;
        if (!layer.config.value(providersKey).toObject().contains(providerKey)) {
            QJsonObject providers = layer.config.value(providersKey).toObject();
            providers.insert(providerKey, providerEntry());
            expected.insert(providersKey, providers);
        }
        expected.insert(modelKey, model);
        expected.insert(providerChoiceKey, providerKey);
        if (expected != result)
            throw Failure(Failure::unsafeMerge);
    }

    if (snapshot(file) != before)
        throw Failure(Failure::configChanged);
    real->write(changes, file, layer.version);
    real->close();
}
