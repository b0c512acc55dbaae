#include "CodexAdapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>

QString CodexAdapter::shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QByteArray CodexAdapter::launchScript(const QString& executable,
                                      const QString& workingDirectory) const {
    // The script deletes itself first, so a launch leaves nothing behind once it has run; the
    // inherited environment (with the session bus the agent's key is read through) is kept,
    // except for keys and endpoints that would take the agent past the private profile.
    const QStringList lines = {
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("/bin/rm -f -- \"$0\""),
        QStringLiteral("unset OPENAI_API_KEY CODEX_API_KEY OPENAI_BASE_URL"),
        QStringLiteral("export CODEX_HOME=") + shellQuoted(profilePath()),
        QStringLiteral("export PATH=") + shellQuoted(preferredPath()) +
            QStringLiteral(":\"$PATH\""),
        QStringLiteral("cd -- ") + shellQuoted(workingDirectory) + QStringLiteral(" || exit 1"),
        QStringLiteral("exec ") + shellQuoted(executable) + QStringLiteral(" --no-daemon"),
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

void CodexAdapter::launch(const std::optional<QString>& workingDirectory) const {
    const std::optional<Installation> cli = installed();
    if (!cli)
        throw AdapterError(AdapterError::notInstalled);
    if (!configuredModel())
        throw AdapterError(AdapterError::noModel);

    const QString folder = workingDirectory.value_or(projectsPath());
    if (!workingDirectory)
        makeDirectory(folder);
    struct stat status;
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        throw AdapterError(qt_error_string(errno));
    if (!S_ISDIR(status.st_mode))
        throw AdapterError(AdapterError::projectUnavailable);

    makeDirectory(launchPath());
    const QString script =
        QDir(launchPath())
            .filePath(QStringLiteral("Zorvel Tamsel Codex ") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                      QStringLiteral(".command"));
    writePrivate(launchScript(cli->path, folder), script, privateProgram);

    // Started directly, never through a handler that picks a program by the file's type.
    for (const QString& terminal : m_places.terminals) {
        const QFileInfo program(terminal);
        if (!program.isFile() || !program.isExecutable())
            continue;
        if (QProcess::startDetached(terminal,
                                    {QStringLiteral("-e"), QStringLiteral("/bin/sh"), script}))
            return;
    }
    QFile::remove(script);
    throw AdapterError(AdapterError::terminalRefused);
}
