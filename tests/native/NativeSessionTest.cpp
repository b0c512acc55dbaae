/*
 * Runs a native session against a scripted fake CLI in a pseudo-terminal and checks the pure rules
 * it is built on. The fixture writes a scenario into a temporary agent home and presents the
 * session; the CLI then leaves its arguments, environment, folder, process id and received bytes
 * in that same home, where the tests read them back. Launch settings and the prepare hook take
 * effect only if set before present(). Output, input and process exit arrive asynchronously, so
 * tests wait with the event loop running instead of checking at once.
 */
#include "NativeSession.h"
#include "NativeSessionHost.h"
#include "NativeSessionRules.h"
#include "Sheets.h"
#include "TerminalView.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A file that cannot be opened reads the same as an empty one, so a test that expects no input
// first waits for started().
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A session over a parent window, running the fake CLI with a scenario in a plain project folder.
struct SessionFixture {
    // Declared first so that it is destroyed last: the folder is removed after the window and the
    // session that use it.
    QTemporaryDir root;
    QString home;
    QString project;
    QWidget window;
    NativeSessions::Launch launch;
    // Becomes null when the session deletes itself, which is how the tests see that it has gone.
    QPointer<NativeSession> session;
    // Counts runs of the close callback given to present(); the tests expect exactly one per
    // session, whichever way it ends.
    int closes = 0;
    // Runs on the new session before it is presented.
    std::function<void(NativeSession&)> prepare;

    // The scenario has to be on disk before present(), because the CLI opens it as it starts. Both
    // folder names contain a space, so a path split at blanks would show up in the tests.
    explicit SessionFixture(const QByteArray& scenario) {
        home = root.filePath(QStringLiteral("agent home"));
        project = root.filePath(QStringLiteral("my project"));
        QDir().mkpath(home);
        QDir().mkpath(project);
        QFile file(home + QStringLiteral("/scenario"));
        file.open(QIODevice::WriteOnly);
        file.write(scenario);
        file.close();
        window.resize(1000, 700);
        window.show();
        launch.cli = QStringLiteral(ZT_FAKE_CODEX);
        launch.home = home;
        launch.project = QUrl::fromLocalFile(project);
        launch.model = QStringLiteral("gpt-test");
    }
    // Runs before the members are destroyed, so the session goes while the window and the counter
    // its callback uses still exist. If the session has already deleted itself the pointer is null
    // and this does nothing.
    ~SessionFixture() { delete session.data(); }

    // Overwrites the draft and fork in `launch`, so tests pass those two here and change other
    // launch fields beforehand.
    void present(const QString& draft, std::optional<QString> fork = std::nullopt) {
        launch.draft = draft;
        launch.fork = std::move(fork);
        session = new NativeSession(&window);
        if (prepare)
            prepare(*session);
        // The callback holds a pointer to this fixture, so the session must not outlive it.
        session->present(&window, window.size(), launch, [this] { ++closes; });
    }
    QByteArray input() const { return readAll(home + QStringLiteral("/input")); }
    // Skipping empty parts removes the one after the last line feed. An empty argument would
    // vanish too, and one containing a line feed would count as two.
    QStringList arguments() const {
        return QString::fromUtf8(readAll(home + QStringLiteral("/argv")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The fake CLI creates the input record after it has written and closed argv, env, cwd and
    // pid, so once this returns true those files are complete.
    bool started() const {
        return QTest::qWaitFor([&] { return QFile::exists(home + QStringLiteral("/input")); },
                               5000);
    }
    // Compares the whole record: one byte too many fails as surely as one too few. It returns at
    // the first match, so later extra bytes need a separate check.
    bool waitForInput(const QByteArray& expected, int ms = 5000) const {
        return QTest::qWaitFor([&] { return input() == expected; }, ms);
    }
    // Matches a whole row, not part of one. The session is tested on each try because it can
    // delete itself during the wait.
    bool waitForRow(const QString& row) const {
        return QTest::qWaitFor(
            [&] {
                return session && session->terminal()->terminal().snapshot().rows.contains(row);
            },
            5000);
    }
    bool waitForCaption(const QString& text) const {
        return QTest::qWaitFor([&] { return session && session->caption()->text() == text; }, 5000);
    }
    // Gives 0 while the file is missing or empty. Wait for a positive value before passing it to
    // kill(), where 0 means the caller's own process group.
    pid_t cliPid() const { return readAll(home + QStringLiteral("/pid")).toInt(); }
};

// Paste mode comes on about 300 ms before the prompt row, so a draft of several lines can go out
// as soon as the prompt is seen.
const QByteArray promptWithPaste = "paste on\nsleep 300\nprompt\n";

} // namespace

TEST(NativeSessionRules, CommandLineCarriesModelOverridesOptionsAndOnlyAUuidFork) {
    NativeSessions::Launch launch;
    launch.model = QStringLiteral("gpt-5");
    launch.options.effort = QStringLiteral("high");
    const QStringList base = {QStringLiteral("--no-daemon"),
                              QStringLiteral("--model"),
                              QStringLiteral("gpt-5"),
                              QStringLiteral("-c"),
                              QStringLiteral("model_provider=\"zorvel_tamsel\""),
                              QStringLiteral("-c"),
                              QStringLiteral("tool_output_token_limit=24000"),
                              QStringLiteral("-c"),
                              QStringLiteral("model_providers.zorvel_tamsel.request_max_retries=0"),
                              QStringLiteral("-c"),
                              QStringLiteral("model_providers.zorvel_tamsel.stream_max_retries=0"),
                              QStringLiteral("-c"),
                              QStringLiteral("model_reasoning_effort=\"high\"")};
    EXPECT_EQ(NativeSessionRules::arguments(launch), base);

    // An upper-case UUID is accepted and passed on unchanged, after all the options.
    const QString uuid = QStringLiteral("0199A3F2-7C1D-7B6E-9A0B-1C2D3E4F5A6B");
    launch.fork = uuid;
    EXPECT_EQ(NativeSessionRules::arguments(launch),
              base + QStringList({QStringLiteral("fork"), uuid}));
    // A rejected fork leaves the plain command line, the same as no fork. The first value would
    // read as an option; the braced one is a form QUuid can parse, yet it is refused as well.
    for (const QString& bad :
         {QStringLiteral("--dangerously-bypass"), QStringLiteral("{") + uuid + QStringLiteral("}"),
          QStringLiteral("thread-1"), QString()}) {
        launch.fork = bad;
        EXPECT_EQ(NativeSessionRules::arguments(launch), base) << bad.toStdString();
    }
}

TEST(NativeSessionRules, EnvironmentIsTheTurnsWithTheTerminalsOwn) {
    QStringList entries =
        NativeSessionRules::environment(QStringLiteral("/home/u"), QStringLiteral("/home/u/agent"));
    // Whether this entry exists depends on the machine running the test, so it is left out of the
    // comparison.
    entries.removeIf(
        [](const QString& e) { return e.startsWith(QLatin1String("DBUS_SESSION_BUS_ADDRESS=")); });
    // Order does not matter to the rule, so the expected list below must stay alphabetical.
    entries.sort();
    EXPECT_EQ(entries, QStringList({
                           QStringLiteral("CODEX_HOME=/home/u/agent"),
                           QStringLiteral("COLORTERM=truecolor"),
                           QStringLiteral("HOME=/home/u"),
                           QStringLiteral("LANG=en_US.UTF-8"),
                           QStringLiteral("NO_PROXY=localhost,127.0.0.1,::1"),
                           QStringLiteral("PATH=/home/u/.local/bin:/opt/homebrew/bin:/usr/local/"
                                          "bin:/usr/bin:/bin:/usr/sbin:/sbin"),
                           QStringLiteral("TERM=xterm-256color"),
                       }));
}

TEST(NativeSessionRules, DraftLosesControlAndFormatCharactersButKeepsTabsAndLineFeeds) {
    // Escape, carriage return, U+200B, U+202E, U+0085 and delete are dropped. Without its escape,
    // "[201~" is plain text and cannot end a bracketed paste early.
    EXPECT_EQ(NativeSessionRules::filteredDraft(
                  QStringLiteral("a\x1b[201~\r\nb\tc\u200b\u202ed\u0085e\x7f")),
              QStringLiteral("a[201~\nb\tcde"));
    // A carriage return is removed, not turned into a line feed, so a draft made only of such
    // characters ends up empty.
    EXPECT_EQ(NativeSessionRules::filteredDraft(QStringLiteral("\x1b\r\u2066")), QString());
    // The emoji takes two UTF-16 units in a QString, and both must survive the filter.
    EXPECT_EQ(NativeSessionRules::filteredDraft(QStringLiteral("中文 😀")),
              QStringLiteral("中文 😀"));
}

TEST(NativeSessionRules, PromptRowIsRecognisedOnlyWhole) {
    using NativeSessionRules::showsPrompt;
    // The prompt may be on any row, and spaces or tabs around it are ignored.
    EXPECT_TRUE(showsPrompt({QString(), QStringLiteral(" \t\u203a Ask Codex to do anything  ")}));
    EXPECT_FALSE(showsPrompt({QStringLiteral("\u203a Ask Codex to do anything else")}));
    EXPECT_FALSE(showsPrompt({QStringLiteral("> Ask Codex to do anything")}));
    // A no-break space is not ignored. QString::trimmed() would strip it, so it cannot stand in
    // for this rule's own trimming.
    EXPECT_FALSE(showsPrompt({QStringLiteral("\u00a0\u203a Ask Codex to do anything")}));
}

TEST(NativeSessionRules, SheetSizeFollowsTheParent) {
    // The large parent gets the full 960 by 620. The 800 by 500 one gets a sheet of its own width
    // and 45 less than its height.
    EXPECT_EQ(NativeSessionRules::sheetSize(QSize(1140, 700)), QSize(960, 620));
    EXPECT_EQ(NativeSessionRules::sheetSize(QSize(800, 500)), QSize(800, 455));
}

TEST(NativeSessionRules, CaptionNamesTheKindAndTheFolder) {
    NativeSessions::Launch launch;
    launch.project = QUrl::fromLocalFile(QStringLiteral("/work/My <b>Project &amp;"));
    // The folder name is returned as it is, with markup characters neither escaped nor decoded.
    EXPECT_EQ(NativeSessionRules::caption(launch),
              QStringLiteral("原生会话  ·  My <b>Project &amp;"));
    // The caption depends on a fork being set, not on its being a UUID; arguments() makes that
    // stricter check.
    launch.fork = QStringLiteral("not-a-uuid");
    EXPECT_EQ(NativeSessionRules::caption(launch),
              QStringLiteral("当前对话的原生分支  ·  My <b>Project &amp;"));
}

TEST(NativeSession, StartsTheCliWithItsCommandLineEnvironmentAndFolder) {
    SessionFixture fixture("");
    fixture.present(QString(), QStringLiteral("0199a3f2-7c1d-7b6e-9a0b-1c2d3e4f5a6b"));
    ASSERT_TRUE(fixture.started());
    EXPECT_EQ(fixture.arguments(), NativeSessionRules::arguments(fixture.launch));
    EXPECT_TRUE(
        fixture.arguments().endsWith(QStringLiteral("0199a3f2-7c1d-7b6e-9a0b-1c2d3e4f5a6b")));
    QStringList environment = QString::fromUtf8(readAll(fixture.home + QStringLiteral("/env")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both sides come from the same machine, so nothing is filtered here. Equality also shows that
    // the CLI inherits no further variables from the test process.
    QStringList expected = NativeSessionRules::environment(QDir::homePath(), fixture.home);
    environment.sort();
    expected.sort();
    EXPECT_EQ(environment, expected);
    EXPECT_EQ(QString::fromUtf8(readAll(fixture.home + QStringLiteral("/cwd"))), fixture.project);

    QDialog* sheet = fixture.session->panel();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Zorvel Tamsel · Codex"));
    // The 1000 by 700 window is large enough for the full sheet size.
    EXPECT_EQ(sheet->size(), QSize(960, 620));
    EXPECT_EQ(sheet->minimumSize(), QSize(640, 360));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(fixture.session->caption()->text(),
              QStringLiteral("当前对话的原生分支  ·  my project"));
    EXPECT_EQ(fixture.session->caption()->toolTip(), NativeSessionRules::captionTooltip);
    EXPECT_EQ(fixture.session->closeButton()->text(), QStringLiteral("结束并返回"));
    // Without a focused window, as on a desktop that does not activate the test, focus cannot be
    // judged and the check passes.
    EXPECT_TRUE(fixture.session->terminal()->hasFocus() ||
                QApplication::focusWidget() == fixture.session->terminal() ||
                !QGuiApplication::focusWindow());
    // It counts as a sheet: nothing else opens over it.
    EXPECT_TRUE(hasSheet(&fixture.window));
    EXPECT_FALSE(NativeSessionHost(&fixture.window).canPresent());
}

// The Part's cases for the draft, each against the fake CLI's scenario.
TEST(NativeSession, DraftInsertionCases) {
    struct Case {
        const char* name;
        QByteArray scenario;
        QString draft;
        QByteArray sent; // what the CLI receives
    };
    // A single line goes out as typed text, while a line feed or tab puts the draft between the
    // paste marks ESC[200~ and ESC[201~. In the third case the filter first leaves "a[201~\nb",
    // which is then wrapped. No expected input ends in a carriage return, so the draft is not
    // submitted.
    const Case cases[] = {
        {"one line is typed without a line end", promptWithPaste, QStringLiteral("fix the tests"),
         "fix the tests"},
        {"two lines go as one bracketed paste", promptWithPaste,
         QStringLiteral("line one\nline two"), "\x1b[200~line one\nline two\x1b[201~"},
        {"escape and carriage return are stripped", promptWithPaste,
         QStringLiteral("a\x1b[201~\r\nb\x1b"), "\x1b[200~a[201~\nb\x1b[201~"},
        {"a tab alone is pasted", promptWithPaste, QStringLiteral("\t"), "\x1b[200~\t\x1b[201~"},
        {"the prompt is first found on a row after a paste-mode switch",
         "prompt\nsleep 500\npaste on\n", QStringLiteral("go"), "go"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture fixture(c.scenario);
        fixture.present(c.draft);
        // Asks about the button relative to the panel, so the result does not depend on the panel
        // itself being on screen.
        EXPECT_TRUE(fixture.session->insertButton()->isVisibleTo(fixture.session->panel()));
        EXPECT_TRUE(fixture.waitForInput(c.sent)) << fixture.input().toStdString();
        EXPECT_TRUE(fixture.session->insertButton()->isHidden());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fixture.session->isPolling(); }, 1000));
        QTest::qWait(200);
        EXPECT_EQ(fixture.input(), c.sent); // nothing more follows
    }
}

TEST(NativeSession, EmptyDraftHasNoButtonAndNoPolling) {
    SessionFixture fixture(promptWithPaste);
    fixture.present(QString());
    EXPECT_TRUE(fixture.session->insertButton()->isHidden());
    EXPECT_FALSE(fixture.session->isPolling());
    ASSERT_TRUE(fixture.started());
    // Lasts past the prompt, which appears after about 300 ms, so an insertion triggered by it
    // would be caught.
    QTest::qWait(600);
    EXPECT_EQ(fixture.input(), QByteArray());
}

TEST(NativeSession, MultiLineDraftWaitsForPasteMode) {
    SessionFixture fixture("prompt\n"); // never turns bracketed paste on
    fixture.present(QStringLiteral("a\nb"));
    ASSERT_TRUE(fixture.started());
    // The prompt is there from the start, so polling has time to find it and must still hold the
    // draft back. The click below is refused for the same reason and keeps the button for another
    // try.
    QTest::qWait(500);
    fixture.session->insertButton()->click();
    EXPECT_EQ(fixture.session->caption()->text(), NativeSessionRules::pasteModeCaption);
    EXPECT_FALSE(fixture.session->insertButton()->isHidden());
    QTest::qWait(300);
    EXPECT_EQ(fixture.input(), QByteArray());
}

TEST(NativeSession, InsertButtonBeforeThePromptSendsAtOnceAndPollingStops) {
    SessionFixture fixture("paste on\n"); // the prompt never comes
    fixture.present(QStringLiteral("hello"));
    ASSERT_TRUE(fixture.started());
    ASSERT_TRUE(fixture.session->isPolling());
    // The button does not wait for the prompt row, unlike polling, which is still running at this
    // point.
    fixture.session->insertButton()->click();
    EXPECT_TRUE(fixture.waitForInput("hello"));
    EXPECT_TRUE(fixture.session->insertButton()->isHidden());
    // It stops at its next check; a busy machine may delay that check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fixture.session->isPolling(); }, 3000));
}

TEST(NativeSession, PollingGivesUpAfterItsChecksAndKeepsTheDraft) {
    SessionFixture fixture("paste on\n");
    fixture.present(QStringLiteral("later"));
    ASSERT_TRUE(fixture.session->isPolling());
    // Stops five intervals short of the limit, where polling must still be active; the next wait
    // leaves ample time for the last checks.
    QTest::qWait(NativeSessionRules::pollIntervalMs * (NativeSessionRules::pollChecks - 5));
    EXPECT_TRUE(fixture.session->isPolling());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fixture.session->isPolling(); }, 10000));
    // Giving up sends nothing and leaves the button, so the draft can still be inserted by hand.
    EXPECT_FALSE(fixture.session->insertButton()->isHidden());
    EXPECT_EQ(fixture.input(), QByteArray());
}

TEST(NativeSession, ABellRungInALoopBeepsOncePerInterval) {
    SessionFixture fixture("bell 40\nprint first done\nread 1\nbell 40\nprint second done\n");
    std::chrono::steady_clock::time_point now{};
    int beeps = 0;
    // Set through the hook because the first bells may ring as soon as the CLI starts. The clock
    // is the test's own and stands still, so all 40 bells fall within one interval.
    fixture.prepare = [&](NativeSession& session) {
        session.setBell([&beeps] { ++beeps; }, [&now] { return now; });
    };
    fixture.present(QString());
    // Rows follow the bells in the stream: once a row shows, every bell before it has rung.
    ASSERT_TRUE(fixture.waitForRow(QStringLiteral("first done")));
    EXPECT_EQ(beeps, 1);

    // The clock has to move before the key is sent: that byte ends the scenario's "read 1" and
    // lets the second 40 bells ring.
    now += BellLimiter::interval;
    fixture.session->terminal()->terminal().send(QStringLiteral("x"));
    ASSERT_TRUE(fixture.waitForRow(QStringLiteral("second done")));
    EXPECT_EQ(beeps, 2);
}

TEST(NativeSession, CleanExitClosesTheSheetOnce) {
    SessionFixture fixture("sleep 200\nexit 0\n");
    fixture.present(QStringLiteral("draft"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.closes > 0; }, 5000));
    // Leaves time for a second callback, which would raise the count.
    QTest::qWait(200);
    EXPECT_EQ(fixture.closes, 1);
    EXPECT_FALSE(hasSheet(&fixture.window));
    // Closed and its CLI gone: the session leaves by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.session.isNull(); }, 2000));
}

TEST(NativeSession, FailedExitKeepsTheSheetWithItsCaption) {
    SessionFixture fixture("sleep 200\nexit 1\n");
    fixture.present(QStringLiteral("draft"));
    ASSERT_TRUE(fixture.waitForCaption(NativeSessionRules::endedCaption));
    // With the CLI gone there is nothing to receive the draft.
    EXPECT_TRUE(fixture.session->insertButton()->isHidden());
    EXPECT_TRUE(hasSheet(&fixture.window));
    EXPECT_EQ(fixture.closes, 0);
    fixture.session->closeButton()->click();
    EXPECT_EQ(fixture.closes, 1);
    EXPECT_FALSE(hasSheet(&fixture.window));
}

TEST(NativeSession, CliThatCannotStartIsReportedInTheCaption) {
    SessionFixture fixture("");
    // Replaced before present(), and inside a folder that does not exist, so the start itself
    // fails.
    fixture.launch.cli = fixture.root.filePath(QStringLiteral("missing/codex"));
    fixture.present(QStringLiteral("draft"));
    ASSERT_TRUE(fixture.waitForCaption(NativeSessionRules::failedCaption));
    EXPECT_TRUE(fixture.session->insertButton()->isHidden());
    EXPECT_TRUE(hasSheet(&fixture.window));
    fixture.session->close();
    // A second close must not run the callback again.
    fixture.session->close();
    EXPECT_EQ(fixture.closes, 1);
}

TEST(NativeSession, ClosingEndsTheCliAndCallsOnCloseOnce) {
    SessionFixture fixture("print ready\n");
    fixture.present(QString());
    ASSERT_TRUE(fixture.started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.cliPid() > 0; }, 2000));
    const pid_t pid = fixture.cliPid();
    NativeSessionHandle(fixture.session).close();
    NativeSessionHandle(fixture.session).close();
    EXPECT_EQ(fixture.closes, 1);
    EXPECT_FALSE(hasSheet(&fixture.window));
    // Signal 0 sends nothing and only tests whether the process exists. An ended child still
    // exists until it is reaped, so this passes once the CLI has been both ended and collected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.session.isNull(); }, 2000));
}

TEST(NativeSession, SheetEndedByTheWindowManagerStillEndsTheCliOnce) {
    SessionFixture fixture("print ready\n");
    fixture.present(QStringLiteral("draft"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.cliPid() > 0; }, 5000));
    const pid_t pid = fixture.cliPid();
    // Ends the dialog directly, without the session's close(), yet the callback must have run by
    // the time this returns.
    fixture.session->panel()->reject();
    EXPECT_EQ(fixture.closes, 1);
    EXPECT_FALSE(fixture.session->isPolling());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 3000));
    // The model's later close finds the session gone or closed.
    NativeSessionHandle(fixture.session).close();
    EXPECT_EQ(fixture.closes, 1);
}

TEST(NativeSession, EscapeAndTabGoToTheCli) {
    SessionFixture fixture("");
    fixture.present(QString());
    ASSERT_TRUE(fixture.started());
    TerminalView* terminal = fixture.session->terminal();
    // A QDialog normally closes on Escape, and Tab normally moves the focus; here both have to
    // arrive at the CLI as bytes 0x1b and 0x09.
    QTest::keyClick(terminal, Qt::Key_Escape);
    QTest::keyClick(terminal, Qt::Key_Tab);
    QTest::keyClick(terminal, Qt::Key_A);
    EXPECT_TRUE(fixture.waitForInput("\x1b\ta"));
    EXPECT_TRUE(hasSheet(&fixture.window));
    EXPECT_EQ(fixture.closes, 0);
}

TEST(NativeSessionHost, ParentContentLeavesOutTheMenuBar) {
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("文件"));
    window.setCentralWidget(new QWidget);
    window.resize(1140, 700);
    window.show();
    // With a menu bar of no height the comparison below would hold even if the bar were not
    // subtracted.
    ASSERT_GT(window.menuBar()->height(), 0);
    EXPECT_EQ(NativeSessionHost::contentSize(&window),
              QSize(1140, 700 - window.menuBar()->height()));
}
