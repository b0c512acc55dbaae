/*
 * Runs real shell scripts in a Terminal and checks what reaches its screen, its signals and the
 * process table. Output and signals arrive through the Qt event loop, so the tests wait with
 * QTest::qWaitFor rather than reading a result straight after start. Scripts print a marker row
 * once they reach a known point and then often block in read, which keeps them alive while the
 * test looks or sends input. The later tests check that a program's end, however it comes about,
 * leaves no process of its group behind.
 */
#include "Terminal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

// The scripts find sleep, stty, head, od and tr through this PATH, and the UTF-8 locale suits the
// non-ASCII input test.
const QStringList environment = {QStringLiteral("PATH=/usr/bin:/bin"),
                                 QStringLiteral("TERM=xterm-256color"),
                                 QStringLiteral("LANG=C.UTF-8")};

// A shell script in a terminal of 24 by 80.
struct Script {
    // The terminal comes before the spies because they attach to it on construction. They are all
    // in place before the constructor body starts the script, so no signal is missed.
    Terminal terminal{24, 80};
    QSignalSpy finished{&terminal, &Terminal::finished};
    QSignalSpy failed{&terminal, &Terminal::failedToStart};
    QSignalSpy bells{&terminal, &Terminal::bell};

    explicit Script(const QString& script) {
        terminal.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, environment,
                       QDir::tempPath());
    }
    // Matches a whole row, not a part of one: "on" is not found in a row that holds more text.
    bool waitForRow(const QString& row, int ms = 5000) {
        return QTest::qWaitFor([&] { return terminal.snapshot().rows.contains(row); }, ms);
    }
    bool waitForEnd(int ms = 5000) {
        return QTest::qWaitFor([&] { return !finished.isEmpty(); }, ms);
    }
    // Call only after waitForEnd has succeeded, since first() needs a recorded signal. An empty
    // optional means the program ended without an exit status.
    std::optional<int> exitCode() const {
        return finished.first().first().value<std::optional<int>>();
    }
};

// No living process is left in the group. A grandchild that the group's end orphaned may stay a
// zombie until the system's first process reaps it; it is not ours to reap.
bool groupGone(pid_t group) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        // Process folders in /proc have numeric names; the others are passed over.
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process can end between the listing and this open, and then it no longer counts.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the command's closing parenthesis: state, parent, group.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // The command name may hold spaces and parentheses, so the split starts after the last
        // one. For "42 (sh) S 1 42 ..." the fields are S, 1 and 42, and the group is fields[2].
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            return false;
    }
    return true;
}

bool reaped(pid_t pid) {
    // ECHILD means the pid is no longer a child waiting to be collected. For a child still running
    // waitpid gives 0, and for a zombie its pid, so both count as not reaped.
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

} // namespace

TEST(Terminal, FollowsBracketedPasteModeOnAndOff) {
    Script script(QStringLiteral("printf '\\033[?2004h'; echo on; read x; printf '\\033[?2004l'; "
                                 "echo off; read y"));
    // The script writes the mode switch before the marker, so once the row shows, the switch has
    // been processed too.
    ASSERT_TRUE(script.waitForRow(QStringLiteral("on")));
    EXPECT_TRUE(script.terminal.snapshot().bracketedPaste);
    // Ends the line that read x waits for, which lets the script go on to switch the mode off.
    script.terminal.send(QStringLiteral("\r"));
    ASSERT_TRUE(script.waitForRow(QStringLiteral("off")));
    EXPECT_FALSE(script.terminal.snapshot().bracketedPaste);
}

TEST(Terminal, MissingExecutableIsOneFailedStartAndNoExit) {
    Terminal terminal(24, 80);
    QSignalSpy failed(&terminal, &Terminal::failedToStart);
    QSignalSpy finished(&terminal, &Terminal::finished);
    terminal.start(QStringLiteral("/nonexistent/codex"), {}, environment, QDir::tempPath());
    // Reported from the event loop, never during start.
    EXPECT_EQ(failed.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() > 0; }, 5000));
    // Leaves time for a second report or a stray finished signal to show up before counting.
    QTest::qWait(100);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(terminal.running());
}

TEST(Terminal, MissingFolderIsAFailedStart) {
    Terminal terminal(24, 80);
    QSignalSpy failed(&terminal, &Terminal::failedToStart);
    QSignalSpy finished(&terminal, &Terminal::finished);
    // The script would exit with 0 if it ran, so a start that passed over the missing folder would
    // show up as a finished signal.
    terminal.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")},
                   environment, QStringLiteral("/nonexistent/folder"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() > 0; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(finished.count(), 0);
}

TEST(Terminal, ReportsTheExitStatus) {
    Script script(QStringLiteral("echo bye; exit 3"));
    ASSERT_TRUE(script.waitForEnd());
    EXPECT_EQ(script.exitCode(), std::optional<int>(3));
    // What the program wrote last is on the screen when its end is reported.
    EXPECT_TRUE(script.terminal.snapshot().rows.contains(QStringLiteral("bye")));
    EXPECT_EQ(script.failed.count(), 0);
}

TEST(Terminal, KilledProgramEndsWithoutAStatus) {
    // $$ is the shell's own pid. A process killed by a signal has no exit code, hence the empty
    // optional rather than a number.
    Script script(QStringLiteral("kill -KILL $$"));
    ASSERT_TRUE(script.waitForEnd());
    EXPECT_EQ(script.exitCode(), std::nullopt);
}

TEST(Terminal, RingsTheBell) {
    Script script(QStringLiteral("printf '\\a'; echo rang; read x"));
    ASSERT_TRUE(script.waitForRow(QStringLiteral("rang")));
    EXPECT_EQ(script.bells.count(), 1);
}

TEST(Terminal, TypedTextAndKeysReachTheProgram) {
    Script script(QStringLiteral("read line; printf 'got:%s\\n' \"$line\"; read x"));
    // There is no need to wait for the script here: the terminal device holds the input until read
    // takes it.
    script.terminal.send(QStringLiteral("héllo 中"));
    script.terminal.press(TerminalKeys::translate(Qt::Key_Return, Qt::NoModifier, QString()));
    // The "got:" prefix tells the program's answer from the echo of the typed line.
    EXPECT_TRUE(script.waitForRow(QStringLiteral("got:héllo 中")));
}

TEST(Terminal, ResizeReachesTheProgram) {
    // read x holds stty back until the resize is done; stty size prints rows, then columns.
    Script script(QStringLiteral("echo ready; read x; stty size; read y"));
    ASSERT_TRUE(script.waitForRow(QStringLiteral("ready")));
    script.terminal.resize(10, 40);
    script.terminal.send(QStringLiteral("\r"));
    EXPECT_TRUE(script.waitForRow(QStringLiteral("10 40")));
    EXPECT_EQ(script.terminal.snapshot().rows.size(), 10);
}

TEST(Terminal, TerminateEndsTheWholeGroupAndLeavesNoZombie) {
    // The shell ignores the hang-up, so the kill that follows it is what ends the group.
    Script script(QStringLiteral("trap '' HUP; sleep 100 & echo started; wait"));
    ASSERT_TRUE(script.waitForRow(QStringLiteral("started")));
    const pid_t pid = script.terminal.process().pid();
    // Shows that the scan does find the living group, so the same check after the end means
    // something. It takes the shell's pid as the group's number, which holds because the shell
    // leads its own group.
    ASSERT_FALSE(groupGone(pid));
    script.terminal.terminate();
    // The end comes only with the kill, so the wait has to outlast killAfterMs.
    ASSERT_TRUE(script.waitForEnd(TerminalProcess::killAfterMs + 3000));
    EXPECT_TRUE(reaped(pid));
    EXPECT_TRUE(QTest::qWaitFor([&] { return groupGone(pid); }, 2000));
}

TEST(Terminal, DestroyedWhileRunningLeavesNothingBehind) {
    pid_t pid = 0;
    {
        // The inner block destroys the terminal while the script still runs; the pid is copied out
        // first for the checks.
        Script script(QStringLiteral("sleep 100 & echo started; wait"));
        ASSERT_TRUE(script.waitForRow(QStringLiteral("started")));
        pid = script.terminal.process().pid();
    }
    // Checked without waiting: the destructor must have collected the shell before it returns.
    // Other members of the group may take a moment longer to disappear.
    EXPECT_TRUE(reaped(pid));
    EXPECT_TRUE(QTest::qWaitFor([&] { return groupGone(pid); }, 2000));
}

TEST(Terminal, ExitOfTheProgramEndsWhatItLeftInItsGroup) {
    // A shell running a script has no job control, so the background sleep stays in the shell's
    // group and outlives it unless the group is ended.
    Script script(QStringLiteral("sleep 100 & exit 0"));
    ASSERT_TRUE(script.waitForEnd());
    const pid_t pid = script.terminal.process().pid();
    EXPECT_EQ(script.exitCode(), std::optional<int>(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return groupGone(pid); }, 2000));
}

TEST(Terminal, ThePasteArrivesWrappedInItsMarks) {
    // With echo off the program reads the marks as they come.
    Script script(QStringLiteral("stty -echo raw; echo ready; "
                                 "head -c 17 | od -An -c | tr -s ' ' | tr -d '\\n'; echo; read x"));
    ASSERT_TRUE(script.waitForRow(QStringLiteral("ready")));
    // The 17 bytes head waits for are 6 for the start mark, 5 for the text and 6 for the end mark.
    // The script never turns bracketed paste on, and the marks are expected all the same.
    script.terminal.sendPaste(QStringLiteral("a\tb\nc"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // od puts a space before its first byte, so a whole-row match would fail; the rows are
            // joined and searched instead.
            return script.terminal.snapshot()
                .rows.join(QLatin1Char('|'))
                .contains(QStringLiteral("033 [ 2 0 0 ~ a \\t b \\n c 033 [ 2 0 1 ~"));
        },
        5000))
        << script.terminal.snapshot().rows.join(QLatin1Char('|')).toStdString();
}
