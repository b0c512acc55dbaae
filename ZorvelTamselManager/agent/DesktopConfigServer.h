#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/types.h>

// The client of the desktop application's configuration server: its embedded CLI started as
// "app-server" on standard input and output for one configuration folder, spoken to one JSON
// object a line, one request at a time. All calls block the calling thread, which must not be
// the main thread. Failures are thrown as DesktopCodex::Failure.
class DesktopConfigServer {
public:
    // The user layer of a configuration: its settings and the version a write must expect.
    struct Layer {
        QJsonObject config;
        QString version; // opaque, handed back unchanged
    };

    // The longest line an answer may take, and the size of one read.
    static constexpr qsizetype bufferLimit = 12'000'000;
    static constexpr qsizetype chunkSize = 16'384;

    // Starts the server on `home` with `environment` and "CODEX_HOME" set to `home`, and performs
    // the opening handshake. Every request, this one included, is given `timeLimit` from before
    // its message is written; a server that has not answered by then is terminated.
    DesktopConfigServer(const QString& executable, const QString& home,
                        const QProcessEnvironment& environment,
                        std::chrono::milliseconds timeLimit);
    // Closes a client its owner has not closed.
    ~DesktopConfigServer();
    DesktopConfigServer(const DesktopConfigServer&) = delete;
    DesktopConfigServer& operator=(const DesktopConfigServer&) = delete;

    // The answer's "result" to `method` with `params`.
    QJsonObject request(const QString& method, const QJsonObject& params);
    // The first user layer whose file is exactly `file`; `configPath` when there is none usable.
    Layer userLayer(const QString& file);
    // Applies `edits` to `file` when its version is still `expected`.
    void write(const QJsonArray& edits, const QString& file, const QString& expected);

    // Closes the server's input and asks it to terminate when it still runs; never throws. It does
    // not wait for the server to end, unless `wait` is given: then it waits that long and kills
    // a server that is still there. Either way the ended server is collected.
    void close(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

    pid_t pid() const { return m_pid; }

    // How the server's output is read, one line and one answer at a time. The result of the
    // request with `id` that `line` answers; none for a line that answers no such request (a
    // notification, another id); a failure for an error answer or a line that is not JSON.
    static std::optional<QJsonObject> answer(const QByteArray& line, qint64 id);
    // The first user layer of a "config/read" result whose file is exactly `file`.
    static Layer layerIn(const QJsonObject& result, const QString& file);
    // Throws `configRejected` unless a "config/batchWrite" result confirms the write to `file`.
    static void confirmWrite(const QJsonObject& result, const QString& file);

private:
    using Deadline = std::chrono::steady_clock::time_point;

    void send(const QByteArray& message, Deadline deadline);
    QByteArray nextLine(Deadline deadline);
    void terminate();
    [[noreturn]] void timedOut();

    pid_t m_pid = -1;
    int m_input = -1;  // the server's standard input
    int m_output = -1; // the server's standard output
    QByteArray m_buffer;
    qint64 m_requestID = 0;
    std::chrono::milliseconds m_timeLimit;
    bool m_collected = false;
};
