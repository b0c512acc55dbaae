#pragma once

#include "DesktopCodex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

// Desktop application folders laid out as bundles in a throw-away folder, with a home folder and
// a temporary folder of their own, and settings that point the desktop operations at them.
class BundleFixture {
public:
    BundleFixture() : m_root(QFileInfo(m_dir.path()).canonicalFilePath()) {
        QDir().mkpath(home());
        QDir().mkpath(temporary());
    }

    QString root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    QString home() const { return path(QStringLiteral("home")); }
    QString temporary() const { return path(QStringLiteral("tmp")); }

    static QByteArray plist(const QByteArray& identifier, const QByteArray& executable) {
        QByteArray entries =
            "  <key>CFBundleIdentifier</key>\n  <string>" + identifier + "</string>\n";
        if (!executable.isNull())
            entries += "  <key>CFBundleExecutable</key>\n  <string>" + executable + "</string>\n";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
               entries + "</dict>\n</plist>\n";
    }

    static void write(const QString& path, const QByteArray& bytes, bool executable = false) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write test file");
        file.close();
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            mode |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        file.setPermissions(mode);
    }

    // A bundle at `relative` whose property list names `executable` ("Codex" unless given; a
    // null text names none), with `program` as that program and the embedded CLI a link to
    // `cli`.
    QString bundle(const QString& relative, const QString& cli,
                   const QByteArray& program = "#!/bin/sh\nexit 0\n",
                   const QByteArray& executable = "Codex") const {
        const QString folder = path(relative);
        write(folder + QStringLiteral("/Contents/Info.plist"),
              plist("com.openai.codex", executable));
        if (!executable.isEmpty() && !executable.contains('/') && executable != "..")
            write(folder + QStringLiteral("/Contents/MacOS/") + QString::fromUtf8(executable),
                  program, true);
        const QString embedded = folder + u'/' + DesktopBundle::embeddedCLI;
        QDir().mkpath(QFileInfo(embedded).path());
        QFile::link(cli, embedded);
        return folder;
    }

    // Settings aimed at this folder: `candidates`, a test team, a verifier that passes
    // everything, the test's own gateway and keyring service, and an environment without
    // "CODEX_HOME".
    DesktopCodex::Settings settings(const QStringList& candidates) const {
        DesktopCodex::Settings settings;
        settings.candidates = candidates;
        settings.teamId = QStringLiteral("TEAM123456");
        settings.verifier = [](const QString&, const QString&) { return true; };
        settings.gatewayApiBase = QStringLiteral("https://gateway.test:8443/v1");
        settings.keyringService = QStringLiteral("com.example.test.manager.codex");
        settings.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        settings.environment.insert(QStringLiteral("HOME"), home());
        settings.home = home();
        settings.temporaryFolder = temporary();
        return settings;
    }

    // The rehearsal folders left in the temporary folder.
    QStringList rehearsals() const {
        return QDir(temporary())
            .entryList({DesktopCodex::rehearsalPrefix + u'*'},
                       QDir::AllEntries | QDir::Hidden | QDir::System);
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
};
