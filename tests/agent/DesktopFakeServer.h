/*
 * Gives a test a temporary folder it shares with a child process. answers() stores the script
 * there, environment() tells the child where script and log are, and received() reads the log
 * back. The static functions build the script's entries as JSON objects. The folder disappears
 * with the object, so the object must outlive the server using it. processEnds() reads /proc and
 * therefore needs Linux.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/types.h>

// The scriptable stand-in for the configuration server (fake_app_server.py): a folder for its
// configuration home, its script and the log of every line it received.
class FakeServerScript {
public:
    // The home must exist before the server starts, as it is the server's working folder. The
    // empty log lets received() return an empty list before any server has run.
    FakeServerScript() {
        QDir().mkpath(home());
        QFile log(logPath());
        log.open(QIODevice::WriteOnly);
    }

    static QString program() { return QStringLiteral(ZT_FAKE_APP_SERVER); }
    QString root() const { return m_dir.path(); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("received.log")); }

    // The answers, one entry per request in order.
    void answers(const QJsonArray& entries) {
        QFile file(m_dir.filePath(QStringLiteral("script.json")));
        // A second call replaces the script instead of extending it.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(entries).toJson());
    }

    QProcessEnvironment environment() const {
        // Begins empty, not as a copy of the test's own environment, so settings of the machine
        // running the tests do not reach the server through it.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("ZT_FAKE_SERVER_SCRIPT"),
                           m_dir.filePath(QStringLiteral("script.json")));
        environment.insert(QStringLiteral("ZT_FAKE_SERVER_LOG"), logPath());
        environment.insert(QStringLiteral("ZT_FAKE_MARKER"), QStringLiteral("inherited"));
        return environment;
    }

    // The lines received, each parsed; the first records the server's arguments and folder.
    QList<QJsonObject> received() const {
        QFile file(logPath());
        file.open(QIODevice::ReadOnly);
        QList<QJsonObject> lines;
        // The piece after the last line feed is empty and is skipped. A line that is no JSON
        // object still counts, as an empty object.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

    // Entries of the script.
    static QJsonObject chunks(const QStringList& parts, int pauseMs = 20) {
        return {{QStringLiteral("chunks"), QJsonArray::fromStringList(parts)},
                {QStringLiteral("pause_ms"), pauseMs}};
    }
    // A `line` with line feeds inside it sends several lines in one write.
    static QJsonObject answer(const QString& line) { return chunks({line + u'\n'}); }
    static QJsonObject result(const QString& json = QStringLiteral("{}")) {
        return answer(QStringLiteral("{\"id\":{id},\"result\":") + json + u'}');
    }
    static QJsonObject silent() { return {{QStringLiteral("silent"), true}}; }
    static QJsonObject exits() { return {{QStringLiteral("exit"), true}}; }
    static QJsonObject flood(qint64 bytes) { return {{QStringLiteral("flood"), bytes}}; }

private:
    QTemporaryDir m_dir;
};

// Whether process `pid` is gone (or only waits to be collected), within `wait`.
inline bool processEnds(pid_t pid, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself contain ')', so the last one is searched for. In "42
        // (sh) Z 1" it is at 6, and the state letter is at 8. Without any ')' the sum is 1, which
        // the next condition turns away.
        const qsizetype state = text.lastIndexOf(')') + 2;
        if (state > 1 && state < text.size() && text.at(state) == 'Z')
            return true;
        // Looked at after the process, so even a `wait` of zero checks once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
