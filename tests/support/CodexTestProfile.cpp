/*
 * Prepares and runs one isolated session of the Codex CLI for a test. A test writes a profile
 * folder first, builds an environment that names the same folder as CODEX_HOME, and passes that
 * environment to the runner, which blocks until the process ends or is killed. Nothing is shared
 * between runs except what lies in those folders. Failures come back as values: a false result
 * with an error text, or a run whose finished flag is still false.
 */
#include "CodexTestProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>

namespace {

// A TOML basic string.
QString tomlString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

bool writeFile(const QString& path, const QByteArray& data, QFile::Permissions permissions,
               QString* error) {
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier file at this path as it was. The permissions are applied to the final path, which
    // exists only after the commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error =
                QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QFile::setPermissions(path, permissions);
    return true;
}

} // namespace

QString codexBinary() {
    // The path is fixed when the tests are built. An empty result lets a caller tell a missing CLI
    // from a broken one before it starts anything.
    const QString path = QStringLiteral(ZT_CODEX_BIN);
    return QFileInfo(path).isExecutable() ? path : QString();
}

bool writeCodexTestProfile(const QString& codexHome, const CodexTestProfile& profile,
                           QString* error) {
    if (!QDir().mkpath(codexHome)) {
        if (error)
            *error = QStringLiteral("cannot make ") + codexHome;
        return false;
    }
    // The key goes into a file of its own, and config.toml holds only the command that prints it.
    // It is written first, so a config file is not produced when the key could not be stored.
    const QString keyFile = codexHome + QStringLiteral("/test-key");
    if (!writeFile(keyFile, profile.key.toUtf8(), QFile::ReadOwner | QFile::WriteOwner, error))
        return false;

    QStringList lines;
    lines << QStringLiteral("model = ") + tomlString(profile.model)
          << QStringLiteral("model_provider = \"zorvel_tamsel\"");
    // In TOML a bare key belongs to the last table header above it, so these extra lines must stay
    // ahead of the first bracketed header. Moved lower, they would silently become settings of the
    // provider.
    lines << profile.extraToml;
    lines << QString() << QStringLiteral("[model_providers.zorvel_tamsel]")
          << QStringLiteral("name = \"Zorvel Tamsel\"")
          << QStringLiteral("base_url = ") + tomlString(profile.baseUrl)
          << QStringLiteral("wire_api = \"responses\"");
    if (profile.noRetries)
        lines << QStringLiteral("request_max_retries = 0")
              << QStringLiteral("stream_max_retries = 0");
    // The CLI obtains the key by running cat on the key file. The file's path is escaped like the
    // other values, since codexHome may contain any character.
    lines << QString() << QStringLiteral("[model_providers.zorvel_tamsel.auth]")
          << QStringLiteral("command = \"/bin/cat\"")
          << QStringLiteral("args = [") + tomlString(keyFile) + QLatin1Char(']')
          << QStringLiteral("timeout_ms = 5000");
    lines << QString() << QStringLiteral("[analytics]") << QStringLiteral("enabled = false");
    lines << QString() << QStringLiteral("[features]") << QStringLiteral("plugins = false");
    // The empty last entry makes the joined text end with a newline; the empty entries above give
    // the blank lines between tables.
    lines << QString();
    return writeFile(codexHome + QStringLiteral("/config.toml"), lines.join('\n').toUtf8(),
                     QFile::ReadOwner | QFile::WriteOwner, error);
}

QProcessEnvironment codexTestEnvironment(const QString& home, const QString& codexHome,
                                         const QString& caPath) {
    // Built from nothing rather than from the system environment, so the child sees just the
    // variables inserted here and the developer's own proxy settings or keys cannot change a test.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("CODEX_HOME"), codexHome);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("NO_PROXY"), QStringLiteral("localhost,127.0.0.1,::1"));
    environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    if (!caPath.isEmpty())
        environment.insert(QStringLiteral("CODEX_CA_CERTIFICATE"), caPath);
    return environment;
}

QList<QJsonObject> CodexRun::events() const {
    QList<QJsonObject> list;
    // Blank lines, plain text and JSON arrays do not parse to an object and are skipped, which
    // also covers the empty piece after the final newline.
    for (const QByteArray& line : out.split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            list.append(document.object());
    }
    return list;
}

CodexRun runCodex(const QStringList& arguments, const QString& folder,
                  const QProcessEnvironment& environment, int timeoutMs) {
    CodexRun run;
    QProcess process;
    process.setProgram(codexBinary());
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start();
    // An empty program name, as codexBinary() gives when the CLI is absent, ends here too. The
    // caller then sees finished as false, exitCode as -1 and the reason in err.
    if (!process.waitForStarted(10000)) {
        run.err = process.errorString().toUtf8();
        return run;
    }
    process.closeWriteChannel();
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        // The second wait collects the killed process, so its exit status is known and the output
        // it wrote before the timeout can still be read below.
        process.kill();
        process.waitForFinished(5000);
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // A process ended by a signal has no meaningful exit code, so it reports -1, as a run that
    // never started does.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}
