/*
 * Runs CodexAdapter's process and file helpers against real shell scripts and real files. The
 * process tests prepare an AdapterSandbox, write a script to stand in for the CLI, start it
 * through the adapter or its static run, and let finish turn the pending call into an Outcome
 * whose value or error is checked. Time limits are set in box.places() before box.adapter() is
 * called. The file tests call the static helpers directly and compare content, permission bits and
 * thrown AdapterError.
 */
#include "AdapterSandbox.h"

#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>

namespace {

// An outcome without a value gives an empty list, just as blank output does, so a caller that must
// tell them apart has to check outcome.error. Skipping empty parts also drops the piece after the
// last newline: "a\nb\n" gives two entries.
QStringList outputOf(const Outcome<QByteArray>& outcome) {
    return QString::fromUtf8(outcome.value.value_or(QByteArray()))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(CodexAdapterProcess, QueryGetsExactlyThreeVariablesAndRunsInTheProfileFolder) {
    AdapterSandbox box;
    const CodexAdapter adapter = box.adapter();
    CodexAdapter::makeDirectory(adapter.profilePath());
    const QString cli = box.path(QStringLiteral("stub/codex"));
    // The shell adds variables of its own; the environment it was started with is in /proc.
    AdapterSandbox::script(cli, "/usr/bin/tr '\\000' '\\n' </proc/$$/environ\n"
                                "echo \"cwd=$(pwd -P)\"\n"
                                "echo \"args=$*\"");
    // Set in the test's own process, so a child that inherited the environment would print it as
    // an extra line and fail both the set and the size check.
    qputenv("ZT_LEAK_CHECK", "must not reach the CLI");

    const Outcome<QByteArray> outcome =
        finish(adapter.output(cli, {QStringLiteral("debug"), QStringLiteral("models")}));
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
    QStringList lines = outputOf(outcome);
    ASSERT_GE(lines.size(), 2);
    // The script prints the environment, then cwd, then args, so taking two lines from the end
    // leaves the environment alone.
    const QString args = lines.takeLast();
    const QString cwd = lines.takeLast();
    EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()),
              (QSet<QString>{QStringLiteral("PATH=") + adapter.preferredPath(),
                             QStringLiteral("CODEX_HOME=") + adapter.profilePath(),
                             QStringLiteral("HOME=") + box.home()}));
    // The set comparison ignores order but also merges duplicates; the count catches a variable
    // passed twice.
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(cwd, QStringLiteral("cwd=") + adapter.profilePath());
    EXPECT_EQ(args, QStringLiteral("args=debug models"));
    qunsetenv("ZT_LEAK_CHECK");
}

TEST(CodexAdapterProcess, QueryGivesTheCLINoInputToWaitFor) {
    AdapterSandbox box;
    box.places().queryTimeLimitMs = 5000;
    const CodexAdapter adapter = box.adapter();
    CodexAdapter::makeDirectory(adapter.profilePath());
    const QString cli = box.path(QStringLiteral("stub/codex"));
    // read fails at end of input and succeeds on a line. If standard input stayed open and silent,
    // it would block and the expected word would never be printed.
    AdapterSandbox::script(cli, "if read line; then echo got-input; else echo end-of-input; fi");
    const Outcome<QByteArray> outcome = finish(adapter.output(cli, {}));
    EXPECT_EQ(outputOf(outcome), QStringList{QStringLiteral("end-of-input")});
}

TEST(CodexAdapterProcess, QueryFailuresUseTheFixedSentence) {
    struct Case {
        const char* name;
        QByteArray body;
    };
    // Output does not rescue a non-zero exit: the first case prints valid JSON and still yields no
    // value. In the last one, exec replaces the shell, so the process being timed is the sleep
    // itself and no child outlives it.
    const std::vector<Case> cases = {
        {"non-zero exit even with output", "echo '{\"models\":[]}'\nexit 1"},
        {"killed by a signal", "kill -9 $$"},
        {"never finishes", "exec /bin/sleep 60"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AdapterSandbox box;
        box.places().queryTimeLimitMs = 400;
        const CodexAdapter adapter = box.adapter();
        CodexAdapter::makeDirectory(adapter.profilePath());
        const QString cli = box.path(QStringLiteral("stub/codex"));
        AdapterSandbox::script(cli, test.body);
        const Outcome<QByteArray> outcome = finish(adapter.output(cli, {}));
        EXPECT_FALSE(outcome.value.has_value());
        EXPECT_EQ(outcome.error, AdapterError::queryFailed);
    }
}

TEST(CodexAdapterProcess, QueryLaunchFailureIsReportedAtOnceWithItsOwnDescription) {
    AdapterSandbox box;
    // Far above the 10 s bound checked below, so a launch failure that was noticed only through
    // this limit would fail the test.
    box.places().queryTimeLimitMs = 60'000;
    const CodexAdapter adapter = box.adapter();
    CodexAdapter::makeDirectory(adapter.profilePath());
    QElapsedTimer clock;
    clock.start();
    const Outcome<QByteArray> outcome =
        finish(adapter.output(box.path(QStringLiteral("missing/codex")), {}));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_NE(*outcome.error, AdapterError::queryFailed);
    EXPECT_FALSE(outcome.error->isEmpty());
    EXPECT_LT(clock.elapsed(), 10'000); // not left to the time limit
}

TEST(CodexAdapterProcess, RunReportsTheCallersSentenceOnFailure) {
    AdapterSandbox box;
    const QString ok = box.path(QStringLiteral("ok"));
    const QString bad = box.path(QStringLiteral("bad"));
    // Text on standard error with exit status 0 still counts as success.
    AdapterSandbox::script(ok, "echo noise; echo more >&2");
    AdapterSandbox::script(bad, "/bin/sleep 0.3; exit 3"); // waited for, however long
    EXPECT_FALSE(finish(CodexAdapter::run(ok, {}, QStringLiteral("失败"))).error.has_value());
    EXPECT_EQ(finish(CodexAdapter::run(bad, {}, QStringLiteral("Codex 文件安装失败。"))).error,
              QStringLiteral("Codex 文件安装失败。"));
}

TEST(CodexAdapterFiles, MakeDirectoryCreatesPrivateFoldersAndLeavesExistingOnes) {
    AdapterSandbox box;
    const QString existing = box.path(QStringLiteral("shared"));
    // The mode mkpath gives depends on the umask, so the chmod after it pins 0755 for the exact
    // check below.
    QDir().mkpath(existing);
    ::chmod(QFile::encodeName(existing).constData(), 0755);
    const QString target = existing + QStringLiteral("/a/b");
    CodexAdapter::makeDirectory(target);
    EXPECT_EQ(AdapterSandbox::modeOf(existing), 0755u);
    EXPECT_EQ(AdapterSandbox::modeOf(existing + QStringLiteral("/a")), 0700u);
    EXPECT_EQ(AdapterSandbox::modeOf(target), 0700u);

    ::chmod(QFile::encodeName(target).constData(), 0750);
    CodexAdapter::makeDirectory(target); // already there: accepted, mode untouched
    EXPECT_EQ(AdapterSandbox::modeOf(target), 0750u);

    AdapterSandbox::write(box.path(QStringLiteral("file")), "x");
    // A plain file in the way fails both as the target and as a parent of it.
    EXPECT_THROW(CodexAdapter::makeDirectory(box.path(QStringLiteral("file"))), AdapterError);
    EXPECT_THROW(CodexAdapter::makeDirectory(box.path(QStringLiteral("file/below"))), AdapterError);
}

TEST(CodexAdapterFiles, WritePrivateReplacesTheFileAndSetsItsMode) {
    AdapterSandbox box;
    const QString path = box.path(QStringLiteral("profile.txt"));
    // Longer than its replacement, so an overwrite that did not truncate would leave a visible
    // tail; the starting mode, 0604, differs from both modes set later.
    AdapterSandbox::write(path, "old content that is longer",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ReadOther);
    CodexAdapter::writePrivate("new", path, CodexAdapter::privateFile);
    EXPECT_EQ(AdapterSandbox::read(path), QByteArray("new"));
    EXPECT_EQ(AdapterSandbox::modeOf(path), 0600u);
    CodexAdapter::writePrivate("#!/bin/sh\n", path, CodexAdapter::privateProgram);
    EXPECT_EQ(AdapterSandbox::modeOf(path), 0700u);
    // Hidden entries are listed too, so a leftover temporary file would appear beside profile.txt.
    EXPECT_EQ(QDir(box.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"profile.txt"});
    EXPECT_THROW(CodexAdapter::writePrivate("x", box.path(QStringLiteral("missing/f")),
                                            CodexAdapter::privateFile),
                 AdapterError);
}

TEST(CodexAdapterFiles, AShortWriteFailsAndKeepsTheOldFile) {
    AdapterSandbox box;
    const QString path = box.path(QStringLiteral("config.toml"));
    AdapterSandbox::write(path, "old");
    {
        // 10000 bytes cannot fit under 4096, so the write stops partway. The inner block destroys
        // the limit before the old content is read back.
        FileSizeLimit limit(4096);
        EXPECT_THROW(
            CodexAdapter::writePrivate(QByteArray(10000, 'x'), path, CodexAdapter::privateFile),
            AdapterError);
    }
    EXPECT_EQ(AdapterSandbox::read(path), QByteArray("old"));
}
