#pragma once

#include "CodexAdapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

#include <sys/stat.h>

// A throw-away machine for one adapter: a home folder, a support folder, two desktop
// application candidates and the four places a user's own CLI may live, all inside one temporary
// folder, so discovery never sees this machine's real files.
class AdapterSandbox {
public:
    explicit AdapterSandbox(const QString& supportName = QStringLiteral("Zorvel Tamsel Manager"))
        : m_root(QFileInfo(m_dir.path()).canonicalFilePath()) {
        QDir().mkpath(home());
        CodexAdapter::Places places = CodexAdapter::Places::forHome(home(), path(supportName));
        places.desktopBundles = {path(QStringLiteral("Applications/ChatGPT.app")),
                                 path(QStringLiteral("home/Applications/ChatGPT.app"))};
        places.userCLIs = {path(QStringLiteral("home/.local/bin/codex")),
                           path(QStringLiteral("home/.npm-global/bin/codex")),
                           path(QStringLiteral("opt/homebrew/bin/codex")),
                           path(QStringLiteral("usr/local/bin/codex"))};
        places.gatewayApiBase = QStringLiteral("https://gateway.test:8443/v1");
        places.keyringService = QStringLiteral("com.example.test.manager.codex");
        m_places = places;
    }

    QString root() const { return m_root; }
    QString home() const { return path(QStringLiteral("home")); }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    CodexAdapter::Places& places() { return m_places; }
    CodexAdapter adapter() const { return CodexAdapter(m_places); }

    // Writes a file (parents made as needed) with the given mode.
    static void write(const QString& path, const QByteArray& bytes,
                      QFileDevice::Permissions mode = QFileDevice::ReadOwner |
                                                      QFileDevice::WriteOwner) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write test file");
        file.close();
        file.setPermissions(mode);
    }

    // A stand-in CLI: a shell script with the given body.
    static void script(const QString& path, const QByteArray& body) {
        write(path, "#!/bin/sh\n" + body + "\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }

    static mode_t modeOf(const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
    CodexAdapter::Places m_places;
};

// The end of an adapter coroutine, run to completion on a nested event loop.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::optional<QString> error;
};
struct Done {};

template <typename T> QCoro::Task<Outcome<T>> settled(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        outcome.value = co_await task;
    } catch (const AdapterError& error) {
        outcome.error = error.description();
    }
    co_return outcome;
}

inline QCoro::Task<Outcome<Done>> settled(QCoro::Task<void> task) {
    Outcome<Done> outcome;
    try {
        co_await task;
        outcome.value = Done{};
    } catch (const AdapterError& error) {
        outcome.error = error.description();
    }
    co_return outcome;
}

template <typename T> auto finish(QCoro::Task<T> task) {
    return QCoro::waitFor(settled(std::move(task)));
}
