// The runner against a stand-in CLI (tests/fixtures/conversation/stub-codex) that records its
// arguments, environment and input in the project folder and plays back scripted output.

#include "ChatRunner.h"
#include "QtPrinters.h"
#include "RunnerEventPrinter.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <sys/stat.h>

namespace {

using Event = ChatRunnerEvent;
using Kind = ChatRunner::Outcome::Kind;

// The agent's home is named after a hash of this text in UTF-8, and the non-ASCII part makes the
// choice of encoding count.
const QString account = QStringLiteral("测试用户@example.com");
const QString defaultMessage = QStringLiteral("Codex 未完成这次任务，请检查网络与模型配置后重试。");

struct Finished {
    ChatRunner::Outcome outcome;
    QList<Event> events;
};

class StubRunner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Resolves symbolic links in the temporary path, so that paths built here can be compared
        // as text with those the runner works out.
        root = QFileInfo(dir.path()).canonicalFilePath();
        ASSERT_TRUE(QDir().mkpath(profile()) && QDir().mkpath(project()));
        write(profile() + QStringLiteral("/config.toml"), "model = \"gpt-6-sol\"\n");
    }

    QString profile() const { return root + QStringLiteral("/support/Codex"); }
    QString project() const { return root + QStringLiteral("/My Project"); }
    QString sessions() const { return root + QStringLiteral("/support/Chat Sessions"); }
    // Each account has its own folder under sessions(), named with the 64 lower-case hex digits of
    // the account's SHA-256.
    QString agentHome() const {
        return sessions() + QLatin1Char('/') +
               QString::fromLatin1(
                   QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
    QString inProject(const char* name) const {
        return project() + QLatin1Char('/') + QString::fromLatin1(name);
    }

    // A request that passes the runner's checks; tests change single parts of it. The prompt has
    // two lines and the project path a blank, which would show if either were split on the way.
    ChatRunner::Request request() const {
        ChatRunner::Request r;
        r.cli = QStringLiteral(ZT_FIXTURES_DIR "/conversation/stub-codex");
        r.profile = profile();
        r.project = QUrl::fromLocalFile(project());
        r.account = account;
        r.model = QStringLiteral("gpt-6-sol");
        r.prompt = QStringLiteral("列出项目里的文件\n第二行");
        return r;
    }

    // What the stand-in prints and how it ends.
    void script(const QByteArray& stdoutText, int exitStatus = 0) const {
        write(inProject("stdout.txt"), stdoutText);
        write(inProject("exit-status"), QByteArray::number(exitStatus));
    }
    void flag(const char* name, const QByteArray& content = {}) const {
        write(inProject(name), content);
    }

    // ASSERT macros return from the current function, so this has to return void. A failure here
    // is recorded but does not by itself end the test that called it.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Each entry ends with a NUL, so splitting "a", NUL, "b", NUL gives "a", "b" and an empty
    // rest. Only that one rest is dropped, which keeps an empty last argument visible.
    static QStringList nulSeparated(const QByteArray& bytes) {
        QStringList list;
        for (const QByteArray& part : bytes.split('\0'))
            list.append(QString::fromUtf8(part));
        if (!list.isEmpty() && list.last().isEmpty())
            list.removeLast();
        return list;
    }

    // `also` runs after the event has been recorded, so a callback that stops the runner does not
    // lose the event it reacts to. The locals can be captured by reference because waitFor returns
    // only once the run is over.
    static Finished finish(ChatRunner& runner, const ChatRunner::Request& request,
                           std::function<void(const Event&)> also = {},
                           std::stop_token cancel = {}) {
        Finished finished;
        finished.outcome = QCoro::waitFor(runner.run(
            request,
            [&](const Event& event) {
                finished.events.append(event);
                if (also)
                    also(event);
            },
            cancel));
        return finished;
    }
    Finished finish(const ChatRunner::Request& request) {
        ChatRunner runner;
        return finish(runner, request);
    }

    QTemporaryDir dir;
    QString root;
};

// The output of a successful turn, one JSON object per line. The turn.completed line is what,
// together with exit status 0, makes the outcome completed.
const QByteArray completedTurn =
    R"({"type":"thread.started","thread_id":"01a28249-d125-7342-8c6c-f614e6af33ae"}
{"type":"turn.started"}
{"type":"item.completed","item":{"id":"item_1","type":"agent_message","text":"完成。"}}
{"type":"turn.completed","usage":{}}
)";

// Shared by new and resumed runs. Values after -c are TOML, hence the inner quotes around strings
// and none around numbers. With zero retries the CLI gives up on the first failed request.
QStringList commonArguments() {
    return {QStringLiteral("--skip-git-repo-check"),
            QStringLiteral("--json"),
            QStringLiteral("--model"),
            QStringLiteral("gpt-6-sol"),
            QStringLiteral("-c"),
            QStringLiteral("model_provider=\"zorvel_tamsel\""),
            QStringLiteral("-c"),
            QStringLiteral("tool_output_token_limit=24000"),
            QStringLiteral("-c"),
            QStringLiteral("model_providers.zorvel_tamsel.request_max_retries=0"),
            QStringLiteral("-c"),
            QStringLiteral("model_providers.zorvel_tamsel.stream_max_retries=0")};
}

} // namespace

TEST_F(StubRunner, StartsTheAgentWithExactlyItsArgumentsEnvironmentAndPrompt) {
    script(completedTurn);
    ChatRunner::Request r = request();
    r.options.effort = QStringLiteral("high");
    r.options.window = 272000;
    const Finished finished = finish(r);
    EXPECT_EQ(finished.outcome.kind, Kind::completed)
        << finished.outcome.error.message.toStdString();

    // Order matters: the options of exec precede the common ones, the two chosen options follow
    // them, and the final "-" tells the CLI to read the prompt from standard input.
    const QStringList expected =
        QStringList{QStringLiteral("--no-daemon"), QStringLiteral("exec"),
                    QStringLiteral("--sandbox"),   QStringLiteral("workspace-write"),
                    QStringLiteral("--color"),     QStringLiteral("never")} +
        commonArguments() +
        QStringList{QStringLiteral("-c"), QStringLiteral("model_reasoning_effort=\"high\""),
                    QStringLiteral("-c"), QStringLiteral("model_context_window=272000"),
                    QStringLiteral("-")};
    EXPECT_EQ(nulSeparated(read(inProject("argv.bin"))), expected);

    // The five variables and, when the application has one, the session bus; nothing inherited.
    QStringList environment = {
        QStringLiteral("HOME=") + QDir::homePath(), QStringLiteral("CODEX_HOME=") + agentHome(),
        QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("NO_PROXY=localhost,127.0.0.1,::1"),
        QStringLiteral("PATH=") + QDir::homePath() +
            QStringLiteral(
                "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")};
    if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty())
        environment << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") +
                           qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QStringList seen = nulSeparated(read(inProject("env.bin")));
    // The order of environment entries carries no meaning, so both lists are sorted. Comparing
    // whole lists also reveals an extra variable.
    seen.sort();
    environment.sort();
    EXPECT_EQ(seen, environment);

    EXPECT_EQ(read(inProject("stdin.bin")), request().prompt.toUtf8());

    // The account's home: a private folder with a copy of the profile's "config.toml".
    EXPECT_EQ(read(agentHome() + QStringLiteral("/config.toml")), "model = \"gpt-6-sol\"\n");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(agentHome()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(sessions()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // thread.started gives the Session and a first waiting, turn.started the second waiting, and
    // the finished message the Assistant event. turn.completed adds no event and only counts for
    // the outcome.
    EXPECT_EQ(finished.events,
              (QList<Event>{Event::Session{QStringLiteral("01a28249-d125-7342-8c6c-f614e6af33ae")},
                            Event::Progress{ChatProgress::Kind::waiting},
                            Event::Progress{ChatProgress::Kind::waiting},
                            Event::Assistant{QStringLiteral("完成。")}}));
}

TEST_F(StubRunner, ResumesTheSessionItIsGiven) {
    script(completedTurn);
    ChatRunner::Request r = request();
    r.sessionID = QStringLiteral("01a28249-d125-7342-8c6c-f614e6af33ae");
    EXPECT_EQ(finish(r).outcome.kind, Kind::completed);
    const QStringList expected =
        QStringList{QStringLiteral("--no-daemon"), QStringLiteral("exec"),
                    QStringLiteral("--sandbox"),   QStringLiteral("workspace-write"),
                    QStringLiteral("--color"),     QStringLiteral("never"),
                    QStringLiteral("resume")} +
        commonArguments() +
        QStringList{QStringLiteral("01a28249-d125-7342-8c6c-f614e6af33ae"), QStringLiteral("-")};
    EXPECT_EQ(nulSeparated(read(inProject("argv.bin"))), expected);
}

TEST_F(StubRunner, ChecksFailWithTheirSentenceBeforeAnythingIsWrittenOrStarted) {
    script(completedTurn);
    write(root + QStringLiteral("/a-file"), "x");
    const QString unclear = QStringLiteral("请确认已登录、选好了项目，并输入任务。");
    const QString lost = QStringLiteral("找不到这次对话，请新建对话后重试。");
    struct Case {
        const char* name;
        // Spoils one part of a valid request, so the message can only come from that part.
        std::function<void(ChatRunner::Request&)> change;
        QString message;
    };
    // A session set to an empty string is not the same as no session: it is refused, and does not
    // start a new conversation.
    const QList<Case> cases = {
        {"empty account", [](auto& r) { r.account.clear(); }, unclear},
        {"empty model", [](auto& r) { r.model.clear(); }, unclear},
        {"empty prompt", [](auto& r) { r.prompt.clear(); }, unclear},
        {"project that is not a file URL",
         [](auto& r) { r.project = QUrl(QStringLiteral("https://example.com/project")); }, unclear},
        {"project folder that is gone",
         [this](auto& r) { r.project = QUrl::fromLocalFile(root + QStringLiteral("/gone")); },
         unclear},
        {"project that is a file",
         [this](auto& r) { r.project = QUrl::fromLocalFile(root + QStringLiteral("/a-file")); },
         unclear},
        {"session with a missing group",
         [](auto& r) { r.sessionID = QStringLiteral("01a28249-d125-7342-f614e6af33ae"); }, lost},
        {"session that is empty", [](auto& r) { r.sessionID = QString(); }, lost},
        {"session with blanks",
         [](auto& r) { r.sessionID = QStringLiteral(" 01a28249-d125-7342-8c6c-f614e6af33ae"); },
         lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRunner::Request r = request();
        c.change(r);
        const Finished finished = finish(r);
        EXPECT_EQ(finished.outcome, ChatRunner::Outcome::failed(c.message));
        EXPECT_TRUE(finished.events.isEmpty());
    }
    // A turn cancelled before it starts ends as stopped.
    {
        // The stop is requested before run is called, so the token is already set when the runner
        // first looks at it.
        std::stop_source cancel;
        cancel.request_stop();
        ChatRunner runner;
        EXPECT_EQ(finish(runner, request(), {}, cancel.get_token()).outcome.kind, Kind::stopped);
    }
    // Checked once after all cases, since a single run that got past the checks would have left
    // traces here.
    EXPECT_FALSE(QFileInfo::exists(sessions()));
    EXPECT_FALSE(QFileInfo::exists(inProject("argv.bin")));
}

TEST_F(StubRunner, AProfileWithoutItsConfigurationStartsNothing) {
    script(completedTurn);
    ASSERT_TRUE(QFile::remove(profile() + QStringLiteral("/config.toml")));
    const Finished finished = finish(request());
    EXPECT_EQ(finished.outcome.kind, Kind::failed);
    EXPECT_FALSE(finished.outcome.error.message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(inProject("argv.bin")));
}

TEST_F(StubRunner, AProgramThatCannotBeStartedAsksForAReinstall) {
    const QString reinstall = QStringLiteral("无法启动 Codex CLI，请在管理器里重新安装。");
    write(root + QStringLiteral("/not-executable"), "#!/bin/sh\nexit 0\n");
    // Three ways for a start to fail: no such file, a file without execute permission, and a
    // folder. write() creates plain files, so the script above cannot be executed even though it
    // has a valid first line.
    for (const QString& cli :
         {root + QStringLiteral("/missing"), root + QStringLiteral("/not-executable"), project()}) {
        SCOPED_TRACE(cli.toStdString());
        ChatRunner runner;
        ChatRunner::Request r = request();
        r.cli = cli;
        EXPECT_EQ(finish(runner, r).outcome, ChatRunner::Outcome::failed(reinstall));
        EXPECT_FALSE(runner.hasChild());
    }
}

TEST_F(StubRunner, TheChangedProfileIsCopiedOnTheNextRun) {
    script(completedTurn);
    EXPECT_EQ(finish(request()).outcome.kind, Kind::completed);
    write(profile() + QStringLiteral("/config.toml"), "model = \"gpt-6-luna\"\n");
    // Calls the preparing step directly, without a run. It returns the same folder as before and
    // replaces the old copy of config.toml in it.
    EXPECT_EQ(ChatRunner::accountState(profile(), account), agentHome());
    EXPECT_EQ(read(agentHome() + QStringLiteral("/config.toml")), "model = \"gpt-6-luna\"\n");
}

TEST_F(StubRunner, EndingsFollowTheCompletionAndTheExitStatus) {
    struct Case {
        const char* name;
        QByteArray out;
        int exitStatus;
        QByteArray err;
        // A default-constructed Outcome means completed, which is what the rows ending in {}
        // expect.
        ChatRunner::Outcome outcome;
    };
    // Has no line feed of its own, so the rows can test the last line with and without one.
    const QByteArray completed = R"({"type":"turn.completed"})";
    // Causes are looked up in order: the failure reported on standard output, then standard error,
    // then the default sentence. "stream disconnected" matches no known cause, so that row gets
    // its sentence from standard error. With a reported 401 and a 429 on standard error, the 401
    // wins.
    const QList<Case> cases = {
        {"completed and status 0", completed + "\n", 0, {}, {}},
        {"a last line without a line feed still counts", completed, 0, {}, {}},
        {"completed but status 1",
         completed + "\n",
         1,
         {},
         ChatRunner::Outcome::failed(defaultMessage)},
        {"status 0 without completion",
         R"({"type":"turn.started"})"
         "\n",
         0,
         {},
         ChatRunner::Outcome::failed(defaultMessage)},
        {"status 0 without completion, standard error mapped",
         {},
         0,
         "error: exceeded retry limit, last status: 429 Too Many Requests\n",
         ChatRunner::Outcome::failed(QStringLiteral("模型暂时繁忙，请稍后重试。"))},
        {"the reported failure before standard error",
         R"({"type":"turn.failed","error":{"message":"unexpected status 401 Unauthorized"}})"
         "\n",
         1, "status 429\n",
         ChatRunner::Outcome::failed(QStringLiteral("登录凭据已失效，请重新登录。"))},
        {"an unknown failure falls back to standard error",
         R"({"type":"error","message":"stream disconnected"})"
         "\n",
         1,
         "Failed to resolve external auth: provider auth command `/usr/bin/secret-tool` "
         "exited with status exit status: 1\n",
         ChatRunner::Outcome::failed(
             QStringLiteral("Codex 没有读到本机密钥环里的账号凭据，请重新发送以恢复连接。"))},
        {"noise that is not JSON is skipped", "warming up\n[]\n" + completed + "\n", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script files and stderr.bin are rewritten in each round, even when empty, so nothing
        // from the row before is left.
        script(c.out, c.exitStatus);
        write(inProject("stderr.bin"), c.err);
        EXPECT_EQ(finish(request()).outcome, c.outcome);
    }
}

TEST_F(StubRunner, OnlyTheLastEightKilobytesOfStandardErrorAreMapped) {
    script({}, 1);
    // A status at the very start, cut off by what follows.
    write(inProject("stderr.bin"), "status 429 " + QByteArray(8192, 'x'));
    // The text is 11 + 8192 bytes long, so the last 8192 hold nothing but "x" and the status is
    // lost.
    EXPECT_EQ(finish(request()).outcome, ChatRunner::Outcome::failed(defaultMessage));
    // The same status inside the tail, behind a lot of text and a character cut in half.
    write(inProject("stderr.bin"),
          QByteArray(100000, 'y') + "\xe9\x94\x99" + QByteArray(8000, 'z') + " status 429");
    // Here the status is the last 11 bytes, and the 8000 bytes in front of it still fit in the
    // tail.
    EXPECT_EQ(finish(request()).outcome,
              ChatRunner::Outcome::failed(QStringLiteral("模型暂时繁忙，请稍后重试。")));
}

TEST_F(StubRunner, ALineWithoutAnEndFailsTheRunAndStopsTheAgent) {
    script(R"({"type":"thread.started","thread_id":"01a28249-d125-7342-8c6c-f614e6af33ae"})"
           "\n");
    flag("endless-line");
    QElapsedTimer clock;
    clock.start();
    const Finished finished = finish(request());
    EXPECT_EQ(finished.outcome, ChatRunner::Outcome::failed(defaultMessage));
    // Stopped soon after the cap, not after the whole line (which never ends).
    EXPECT_LT(clock.elapsed(), 30000);
    ASSERT_FALSE(finished.events.isEmpty());
}

TEST_F(StubRunner, ALargePromptArrivesWhole) {
    script(completedTurn);
    ChatRunner::Request r = request();
    r.prompt = QString(600000, QChar(0x4e2d)); // 1.8 MB of UTF-8, far beyond a pipe's buffer
    EXPECT_EQ(finish(r).outcome.kind, Kind::completed);
    EXPECT_EQ(read(inProject("stdin.bin")), r.prompt.toUtf8());
}

TEST_F(StubRunner, ASecondRunWhileTheChildRunsIsRefused) {
    script(R"({"type":"turn.started"})"
           "\n");
    flag("hold");
    ChatRunner runner;
    QList<Event> events;
    auto first = runner.run(request(), [&](const Event& event) { events.append(event); });
    // The first event proves that the child is up. qWaitFor keeps the event loop going meanwhile,
    // which `first` needs because nothing awaits it yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));
    EXPECT_TRUE(runner.hasChild());
    // The refusal comes as the outcome of the second run and leaves the first alone, which is
    // stopped separately below.
    EXPECT_EQ(QCoro::waitFor(runner.run(request(), [](const Event&) {})),
              ChatRunner::Outcome::failed(QStringLiteral("当前任务还在运行。")));
    runner.stop();
    EXPECT_EQ(QCoro::waitFor(first).kind, Kind::stopped);
    EXPECT_FALSE(runner.hasChild());
}

TEST_F(StubRunner, AStopDiscardsLaterLinesAndEndsAsStopped) {
    script(R"({"type":"thread.started","thread_id":"01a28249-d125-7342-8c6c-f614e6af33ae"})"
           "\n");
    flag("hold");
    // What the agent still prints after the interrupt reaches nobody.
    flag("on-interrupt",
         R"({"type":"item.completed","item":{"type":"agent_message","text":"迟到"}})"
         "\n"
         R"({"type":"turn.completed"})"
         "\n");
    ChatRunner runner;
    EXPECT_FALSE(runner.hasChild());
    // With no child this must do nothing, and it must not carry over to the run that follows.
    runner.stop(); // nothing to stop yet
    const Finished finished = finish(runner, request(), [&](const Event& event) {
        if (event.as<Event::Session>())
            runner.stop();
    });
    EXPECT_EQ(finished.outcome.kind, Kind::stopped);
    // Both events come from the one thread.started line. The stop falls between them and the
    // second is still delivered: later lines are discarded, not the rest of a line already being
    // handled.
    EXPECT_EQ(finished.events,
              (QList<Event>{Event::Session{QStringLiteral("01a28249-d125-7342-8c6c-f614e6af33ae")},
                            Event::Progress{ChatProgress::Kind::waiting}}));
}

TEST_F(StubRunner, AChildThatIgnoresInterruptAndTerminateIsKilled) {
    script(R"({"type":"turn.started"})"
           "\n");
    flag("hold");
    flag("ignore-signals");
    ChatRunner runner;
    QElapsedTimer sinceStop;
    const Finished finished = finish(runner, request(), [&](const Event&) {
        sinceStop.start();
        runner.stop();
    });
    const qint64 elapsed = sinceStop.elapsed();
    EXPECT_EQ(finished.outcome.kind, Kind::stopped);
    // Interrupt, terminate after 0.7 s, kill after a further 1.0 s.
    EXPECT_GE(elapsed, 1650);
    // The two waits add up to 1700 ms. The lower bound leaves 50 ms for timer inaccuracy, and the
    // upper one leaves room for a slow machine.
    EXPECT_LT(elapsed, 4000);
}

TEST_F(StubRunner, CancellingTheTurnStopsTheChild) {
    script(R"({"type":"turn.started"})"
           "\n");
    flag("hold");
    std::stop_source cancel;
    ChatRunner runner;
    // The token has the same effect as stop(): it can be triggered from inside the callback, and
    // the event being handled is the last one.
    const Finished finished = finish(
        runner, request(), [&](const Event&) { cancel.request_stop(); }, cancel.get_token());
    EXPECT_EQ(finished.outcome.kind, Kind::stopped);
    EXPECT_EQ(finished.events.size(), 1);
}

TEST_F(StubRunner, ARunnerDestroyedMidRunStopsItsChild) {
    script(R"({"type":"turn.started"})"
           "\n");
    flag("hold");
    auto runner = std::make_unique<ChatRunner>();
    QList<Event> events;
    auto task = runner->run(request(), [&](const Event& event) { events.append(event); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 10000));
    runner.reset();
    // The task outlives its runner and still has to finish, so the coroutine must not depend on
    // the runner's members once the runner is gone.
    EXPECT_EQ(QCoro::waitFor(task).kind, Kind::stopped);
}
