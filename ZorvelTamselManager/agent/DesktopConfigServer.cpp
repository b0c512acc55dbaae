#include "DesktopConfigServer.h"

#include "DesktopCodex.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>

#include <thread>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The server is driven with plain descriptors rather than QProcess: the client runs on a worker
// thread without an event loop, reads in fixed chunks with its own line buffer and bounds every
// wait by the request's deadline.

namespace {

using Failure = DesktopCodex::Failure;
using namespace std::chrono;

Failure systemError(int error) {
    return Failure::passedOn(qt_error_string(error));
}

int remainingMs(steady_clock::time_point deadline) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, INT_MAX));
}

// Waits until `fd` is ready for `events`; false when the deadline passed first.
bool waitFor(int fd, short events, steady_clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true; // the read or write that follows reports the error
    }
}

void closeQuietly(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

DesktopConfigServer::DesktopConfigServer(const QString& executable, const QString& home,
                                         const QProcessEnvironment& environment,
                                         milliseconds timeLimit)
    : m_timeLimit(timeLimit) {
    // The server's input is a socket so that every write can say MSG_NOSIGNAL: a server that has
    // gone then makes the write fail instead of raising a broken-pipe signal in the application.
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        throw Failure(Failure::configRejected);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        throw systemError(error);
    }

    QProcessEnvironment serverEnvironment = environment;
    serverEnvironment.insert(QStringLiteral("CODEX_HOME"), home);
    QList<QByteArray> variables;
    for (const QString& variable : serverEnvironment.toStringList())
        variables.append(QFile::encodeName(variable));
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    QByteArray program = QFile::encodeName(executable);
    QByteArray arguments[] = {"app-server", "--listen", "stdio://"};
    char* argv[] = {program.data(), arguments[0].data(), arguments[1].data(), arguments[2].data(),
                    nullptr};
    const QByteArray folder = QFile::encodeName(home);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // Nothing else of the application's reaches the server.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int started =
        ::posix_spawn(&m_pid, program.constData(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[1]);
    ::close(output[1]);
    m_input = input[0];
    m_output = output[0];
    if (started != 0) {
        m_pid = -1;
        closeQuietly(m_input);
        closeQuietly(m_output);
        throw systemError(started);
    }

    try {
        request(QStringLiteral("initialize"),
                {{QStringLiteral("clientInfo"),
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("zorvel_tamsel_manager")},
                              {QStringLiteral("version"), QStringLiteral("1.0.0")}}}});
        send(compact({{QStringLiteral("method"), QStringLiteral("initialized")}}),
             steady_clock::now() + m_timeLimit);
    } catch (...) {
        close();
        throw;
    }
}

DesktopConfigServer::~DesktopConfigServer() {
    close();
}

QJsonObject DesktopConfigServer::request(const QString& method, const QJsonObject& params) {
    const qint64 id = ++m_requestID;
    // The time limit counts from before the message is written.
    const Deadline deadline = steady_clock::now() + m_timeLimit;
    send(compact({{QStringLiteral("method"), method},
                  {QStringLiteral("id"), id},
                  {QStringLiteral("params"), params}}),
         deadline);
    for (;;) {
        if (std::optional<QJsonObject> result = answer(nextLine(deadline), id))
            return *result;
    }
}

std::optional<QJsonObject> DesktopConfigServer::answer(const QByteArray& line, qint64 id) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError) {
        // A lone number, text or literal is JSON too, though not a document Qt reads; like any
        // other value that is no answer, it is skipped.
        QJsonParseError wrappedError;
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + line + ']', &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return std::nullopt;
        throw Failure::passedOn(error.errorString());
    }
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject message = document.object();
    // Only an integer id answers: the text "2" is someone else's message. Ids start at 1, so the
    // fallback 0 never matches.
    const QJsonValue answerID = message.value(QStringLiteral("id"));
    if (!answerID.isDouble() || answerID.toInteger(0) != id || id == 0)
        return std::nullopt;
    const QJsonValue result = message.value(QStringLiteral("result"));
    if (result.isObject())
        return result.toObject();
    const QJsonValue code = message.value(QStringLiteral("error"))
                                .toObject()
                                .value(QStringLiteral("data"))
                                .toObject()
                                .value(QStringLiteral("config_write_error_code"));
    if (code.isString() && code.toString() == QLatin1String("configVersionConflict"))
        throw Failure(Failure::configChanged);
    throw Failure(Failure::configRejected);
}

DesktopConfigServer::Layer DesktopConfigServer::userLayer(const QString& file) {
    return layerIn(
        request(QStringLiteral("config/read"), {{QStringLiteral("includeLayers"), true}}), file);
}

DesktopConfigServer::Layer DesktopConfigServer::layerIn(const QJsonObject& result,
                                                        const QString& file) {
    const QJsonArray layers = result.value(QStringLiteral("layers")).toArray();
    for (const QJsonValue& value : layers) {
        const QJsonObject name = value.toObject().value(QStringLiteral("name")).toObject();
        const QJsonValue type = name.value(QStringLiteral("type"));
        const QJsonValue path = name.value(QStringLiteral("file"));
        if (!type.isString() || type.toString() != QLatin1String("user") || !path.isString() ||
            path.toString() != file)
            continue;
        const QJsonValue version = value.toObject().value(QStringLiteral("version"));
        const QJsonValue config = value.toObject().value(QStringLiteral("config"));
        if (!version.isString() || !config.isObject())
            throw Failure(Failure::configPath);
        return {config.toObject(), version.toString()};
    }
    throw Failure(Failure::configPath);
}

void DesktopConfigServer::write(const QJsonArray& edits, const QString& file,
                                const QString& expected) {
    confirmWrite(
        request(QStringLiteral("config/batchWrite"), {{QStringLiteral("filePath"), file},
                                                      {QStringLiteral("expectedVersion"), expected},
                                                      {QStringLiteral("reloadUserConfig"), false},
                                                      {QStringLiteral("edits"), edits}}),
        file);
}

void DesktopConfigServer::confirmWrite(const QJsonObject& result, const QString& file) {
    const QJsonValue status = result.value(QStringLiteral("status"));
    const QJsonValue written = result.value(QStringLiteral("filePath"));
    // A file other than the one sent (a link followed, say) is not the file that was checked.
    if (!status.isString() || status.toString() != QLatin1String("ok") || !written.isString() ||
        written.toString() != file)
        throw Failure(Failure::configRejected);
}

void DesktopConfigServer::send(const QByteArray& message, Deadline deadline) {
    qsizetype sent = 0;
    while (sent < message.size()) {
        if (m_input < 0)
            throw systemError(EBADF);
        if (!waitFor(m_input, POLLOUT, deadline))
            timedOut();
        const ssize_t written = ::send(m_input, message.constData() + sent,
                                       size_t(message.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            throw systemError(errno);
        }
        sent += written;
    }
}

QByteArray DesktopConfigServer::nextLine(Deadline deadline) {
    // Only the bytes added since the last look are searched, so a long line costs one pass.
    qsizetype searched = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', searched);
        if (end >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            return line;
        }
        searched = m_buffer.size();
        if (m_output < 0)
            throw Failure(Failure::configRejected);
        if (!waitFor(m_output, POLLIN, deadline))
            timedOut();
        char chunk[chunkSize];
        const ssize_t count = ::read(m_output, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw Failure(Failure::configRejected);
        if (m_buffer.size() + count > bufferLimit)
            throw Failure(Failure::configRejected);
        m_buffer.append(chunk, count);
    }
}

void DesktopConfigServer::terminate() {
    if (m_pid <= 0 || m_collected)
        return;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_collected = true;
        return;
    }
    // Not collected yet, so the number is still this server's.
    ::kill(m_pid, SIGTERM);
}

void DesktopConfigServer::timedOut() {
    terminate();
    throw Failure(Failure::configRejected);
}

void DesktopConfigServer::close(milliseconds wait) {
    // The server sees the end of its input first, then the request to stop.
    closeQuietly(m_input);
    terminate();
    closeQuietly(m_output);
    if (m_pid <= 0 || m_collected)
        return;
    m_collected = true;
    const pid_t pid = m_pid;
    if (wait.count() > 0) {
        const Deadline deadline = steady_clock::now() + wait;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return;
    }
    // Collected whenever it ends, so no finished server lingers in the process table.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
