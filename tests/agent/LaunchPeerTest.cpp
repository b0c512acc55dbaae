#include "AdapterSandbox.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QUuid>

// The terminal launch with stand-ins for the terminal emulator and the CLI, both injected by
// path: the terminal runs the script headless, the CLI writes down what it was started with.
namespace {

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        // The terminal notes the script's mode before running it, as a terminal would run it.
        AdapterSandbox::script(terminal(),
                               "[ \"$1\" = -e ] || exit 9\n"
                               "stat -c %a \"$3\" >\"" +
                                   sandbox.path(QStringLiteral("script-mode")).toUtf8() +
                                   "\"\n"
                                   "shift\nexec \"$@\"");
        sandbox.places().terminals = {sandbox.path(QStringLiteral("no-such-terminal")), terminal()};
        installCLI();
        writeProfile("model = \"gpt-6-sol\"\n");
    }

    QString terminal() const { return sandbox.path(QStringLiteral("bin/stand-in-terminal")); }
    QString record() const { return sandbox.path(QStringLiteral("cli-record")); }
    QString cli() const { return sandbox.path(QStringLiteral("home/.local/bin/codex")); }

    void installCLI(const QByteArray& extra = {}) {
        AdapterSandbox::script(cli(), "{ echo \"args=$*\"; echo \"pwd=$(pwd)\";"
                                      " echo \"CODEX_HOME=$CODEX_HOME\"; echo \"PATH=$PATH\";"
                                      " echo \"OPENAI_API_KEY=${OPENAI_API_KEY-unset}\";"
                                      " echo \"CODEX_API_KEY=${CODEX_API_KEY-unset}\";"
                                      " echo \"OPENAI_BASE_URL=${OPENAI_BASE_URL-unset}\";" +
                                          extra + " } >\"" + record().toUtf8() + ".partial\"\n" +
                                          "mv \"" + record().toUtf8() + ".partial\" \"" +
                                          record().toUtf8() + "\"");
    }
    void writeProfile(const QByteArray& config) {
        AdapterSandbox::write(sandbox.adapter().profilePath() + QStringLiteral("/config.toml"),
                              config);
    }

    // The CLI's record, once it has run.
    QMap<QString, QString> awaitRecord() const {
        const QDeadlineTimer deadline(20000);
        while (!QFileInfo::exists(record()) && !deadline.hasExpired())
            QThread::msleep(20);
        QMap<QString, QString> values;
        for (const QByteArray& line : AdapterSandbox::read(record()).split('\n')) {
            const qsizetype split = line.indexOf('=');
            if (split > 0)
                values.insert(QString::fromUtf8(line.left(split)),
                              QString::fromUtf8(line.mid(split + 1)));
        }
        return values;
    }

    QStringList scripts() const {
        return QDir(sandbox.adapter().launchPath()).entryList(QDir::Files | QDir::Hidden);
    }

    std::optional<QString> failure(const std::optional<QString>& folder) const {
        try {
            sandbox.adapter().launch(folder);
            return std::nullopt;
        } catch (const AdapterError& error) {
            return error.description();
        }
    }

    AdapterSandbox sandbox;
};

} // namespace

TEST_F(Launch, EntersAFolderWhoseNameHasAQuoteAndSpaces) {
    const QString folder = sandbox.path(QStringLiteral("it's a dir"));
    QDir().mkpath(folder);
    ASSERT_EQ(failure(folder), std::nullopt);
    const auto seen = awaitRecord();
    EXPECT_EQ(seen.value(QStringLiteral("pwd")), folder);
    EXPECT_EQ(seen.value(QStringLiteral("args")), QStringLiteral("--no-daemon"));
    // 0700 while waiting for the terminal, and gone once it has run.
    EXPECT_EQ(AdapterSandbox::read(sandbox.path(QStringLiteral("script-mode"))).trimmed(), "700");
    EXPECT_TRUE(scripts().isEmpty()) << scripts().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(AdapterSandbox::modeOf(sandbox.adapter().launchPath()), 0700u);
}

TEST_F(Launch, WithoutAFolderStartsInTheProjectsFolder) {
    ASSERT_EQ(failure(std::nullopt), std::nullopt);
    const QString projects = sandbox.adapter().projectsPath();
    EXPECT_EQ(awaitRecord().value(QStringLiteral("pwd")), projects);
    EXPECT_EQ(AdapterSandbox::modeOf(projects), 0700u);
}

TEST_F(Launch, TheCLISeesThePrivateProfileAndNoKeyOfItsOwn) {
    qputenv("OPENAI_API_KEY", "sk-user-own");
    qputenv("CODEX_API_KEY", "sk-user-codex");
    qputenv("OPENAI_BASE_URL", "https://elsewhere.invalid/v1");
    const std::optional<QString> failed = failure(std::nullopt);
    qunsetenv("OPENAI_API_KEY");
    qunsetenv("CODEX_API_KEY");
    qunsetenv("OPENAI_BASE_URL");
    ASSERT_EQ(failed, std::nullopt);
    const auto seen = awaitRecord();
    const CodexAdapter codex = sandbox.adapter();
    EXPECT_EQ(seen.value(QStringLiteral("CODEX_HOME")), codex.profilePath());
    EXPECT_TRUE(
        seen.value(QStringLiteral("PATH")).startsWith(codex.preferredPath() + QLatin1Char(':')));
    for (const char* name : {"OPENAI_API_KEY", "CODEX_API_KEY", "OPENAI_BASE_URL"})
        EXPECT_EQ(seen.value(QLatin1String(name)), QStringLiteral("unset")) << name;
}

TEST_F(Launch, TheScriptEndsByReplacingItselfWithTheCLI) {
    const QByteArray text =
        sandbox.adapter().launchScript(QStringLiteral("/opt/it's/codex"), QStringLiteral("/p"));
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 8); // seven lines, each ending in a line feed
    EXPECT_EQ(lines[0], "#!/bin/sh");
    EXPECT_EQ(lines[1], "/bin/rm -f -- \"$0\"");
    EXPECT_EQ(lines[2], "unset OPENAI_API_KEY CODEX_API_KEY OPENAI_BASE_URL");
    EXPECT_EQ(lines[5], "cd -- '/p' || exit 1");
    EXPECT_EQ(lines[6], "exec '/opt/it'\\''s/codex' --no-daemon");
    EXPECT_EQ(lines[7], "");
}

TEST_F(Launch, RefusalsInTheirOrderLeaveNoScript) {
    const QString file = sandbox.path(QStringLiteral("a-file"));
    AdapterSandbox::write(file, "not a folder");
    EXPECT_EQ(failure(file), AdapterError::projectUnavailable);
    EXPECT_TRUE(failure(sandbox.path(QStringLiteral("gone"))).has_value());
    EXPECT_TRUE(scripts().isEmpty());

    sandbox.places().terminals = {sandbox.path(QStringLiteral("no-such-terminal"))};
    EXPECT_EQ(failure(std::nullopt), AdapterError::terminalRefused);
    EXPECT_TRUE(scripts().isEmpty()) << scripts().join(QLatin1Char(' ')).toStdString();

    writeProfile("model = \"not-a-known-model\"\n");
    EXPECT_EQ(failure(std::nullopt), AdapterError::noModel);
    QFile::remove(cli());
    EXPECT_EQ(failure(std::nullopt), AdapterError::notInstalled);
    EXPECT_FALSE(QFileInfo::exists(record()));
}

TEST_F(Launch, ThePreferredTerminalComesFirst) {
    const QString other = sandbox.path(QStringLiteral("bin/other-terminal"));
    AdapterSandbox::script(other,
                           "touch \"" + sandbox.path(QStringLiteral("wrong")).toUtf8() + "\"");
    sandbox.places().terminals = {terminal(), other};
    ASSERT_EQ(failure(std::nullopt), std::nullopt);
    awaitRecord();
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(QStringLiteral("wrong"))));
}

// The CLI reads its key from the session's keyring, as the profile's auth command does.
TEST_F(Launch, TheStartedCLIReadsTheKeyThroughTheKeyring) {
    if (qEnvironmentVariableIsEmpty("ZT_SESSION_DIR"))
        GTEST_SKIP() << "needs the test session's keyring (scripts/test-session)";
    const QString service = QStringLiteral("com.zorveltamsel.test-") +
                            QUuid::createUuid().toString(QUuid::WithoutBraces) +
                            QStringLiteral(".manager.codex");
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("service"),
                 service, QStringLiteral("account"), QStringLiteral("zorvel-cli")});
    store.write("zt-launch-key");
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(30000));
    ASSERT_EQ(store.exitCode(), 0);

    installCLI("echo \"key=$(secret-tool lookup service '" + service.toUtf8() +
               "' account zorvel-cli)\";");
    ASSERT_EQ(failure(std::nullopt), std::nullopt);
    EXPECT_EQ(awaitRecord().value(QStringLiteral("key")), QStringLiteral("zt-launch-key"));
    QProcess::execute(QStringLiteral("secret-tool"),
                      {QStringLiteral("clear"), QStringLiteral("service"), service,
                       QStringLiteral("account"), QStringLiteral("zorvel-cli")});
}
