// The runner with the real CLI on a profile the agent adapter prepared, against the fake gateway,
// with the key in the session's keyring.

#include "ChatRunner.h"
#include "CodexAdapter.h"
#include "CodexTestProfile.h"
#include "GatewayPeer.h"
#include "RunnerEventPrinter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace {

using Event = ChatRunnerEvent;
using Kind = ChatRunner::Outcome::Kind;

// Runs secret-tool with `input` on its standard input, which is where it takes the secret to
// store. Closing the channel gives it the end of input it waits for; without that a store would
// run into the ten-second limit. A failed start, a crash, a timeout and a non-zero status all
// return false.
bool keyring(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/secret-tool"), arguments);
    tool.write(input);
    tool.closeWriteChannel();
    return tool.waitForFinished(10'000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// Gives the adapter's failure as text and nullopt for success. The parameters are taken by value
// because the coroutine may still use them after its caller's arguments are gone.
QCoro::Task<std::optional<QString>> prepared(CodexAdapter adapter, QString model) {
    try {
        co_await adapter.prepare(model, CodexAdapter::models());
    } catch (const AdapterError& error) {
        co_return error.description();
    }
    co_return std::nullopt;
}

struct Finished {
    ChatRunner::Outcome outcome;
    QList<Event> events;

    QStringList activities() const {
        QStringList list;
        for (const Event& event : events) {
            if (const auto* activity = event.as<Event::Activity>())
                list << activity->text;
        }
        return list;
    }
    std::optional<QString> session() const {
        for (const Event& event : events) {
            if (const auto* session = event.as<Event::Session>())
                return session->id;
        }
        return std::nullopt;
    }
};

// Each test gets its own gateway, temporary folder and keyring entry. SetUp stores a key the
// gateway accepts, then has the adapter prepare a profile that points at both, and the tests run
// the real CLI on that profile.
class RunnerPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(codexBinary().isEmpty())
            << "the pinned Codex CLI is missing: run scripts/install-deps (" ZT_CODEX_BIN ")";
        // The runner hands the CLI no authority of its own: only a root session puts its
        // gateway's authority where a bare environment finds it.
        if (qEnvironmentVariableIsEmpty("ZT_SESSION_PRIVATE_MOUNTS") ||
            gateway.certDir() != qEnvironmentVariable("ZT_GATEWAY_CERT_DIR"))
            GTEST_SKIP() << "only root sessions trust their gateway system-wide";
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        ASSERT_TRUE(dir.isValid());
        project = dir.filePath(QStringLiteral("project"));
        ASSERT_TRUE(QDir().mkpath(project));

        // A random service name keeps this entry apart from a user's real one and from other
        // tests. It is set before anything is stored, so TearDown can clear the entry even when a
        // later step of SetUp fails.
        service = QStringLiteral("com.zorveltamsel.tests.%1.manager.codex")
                      .arg(QUuid::createUuid().toString(QUuid::Id128));
        const QByteArray key = "zt-runner-" + QUuid::createUuid().toByteArray(QUuid::Id128);
        gateway.acceptKey(QString::fromLatin1(key));
        ASSERT_TRUE(keyring({QStringLiteral("store"), QStringLiteral("--label=Zorvel Tamsel 测试"),
                             QStringLiteral("service"), service, QStringLiteral("account"),
                             CodexAdapter::keyringAccount},
                            key));

        // The places start from the real home with the manager's folder moved into the temporary
        // directory. The changes below have to come before the adapter is built from them.
        CodexAdapter::Places places = CodexAdapter::Places::forHome(
            QDir::homePath(), dir.filePath(QStringLiteral("Zorvel Tamsel Manager")));
        places.desktopBundles.clear();
        places.userCLIs = {codexBinary()};
        places.gatewayApiBase = gateway.apiBase();
        places.keyringService = service;
        adapter = CodexAdapter(places);
        // waitFor runs an event loop until the coroutine ends, so the profile is ready before a
        // test builds its request from it. The model is the one request() uses.
        const std::optional<QString> failure =
            QCoro::waitFor(prepared(adapter, QStringLiteral("gpt-6-sol")));
        ASSERT_FALSE(failure) << failure->toStdString();
    }

    // GoogleTest calls this even when SetUp fails or skips, and an empty service then means that
    // nothing was stored. The result is ignored, since one test clears the entry itself.
    void TearDown() override {
        if (!service.isEmpty())
            keyring({QStringLiteral("clear"), QStringLiteral("service"), service,
                     QStringLiteral("account"), CodexAdapter::keyringAccount});
    }

    ChatRunner::Request request(const QString& prompt) const {
        ChatRunner::Request r;
        r.cli = codexBinary();
        r.profile = adapter.profilePath();
        r.project = QUrl::fromLocalFile(project);
        r.account = QStringLiteral("tester");
        r.model = QStringLiteral("gpt-6-sol");
        r.prompt = prompt;
        return r;
    }

    // Makes a new runner for each call, so nothing but the request links two runs. The callback
    // may fill the local `finished` by reference because waitFor returns only after the run has
    // ended.
    static Finished finish(const ChatRunner::Request& request) {
        ChatRunner runner;
        Finished finished;
        finished.outcome = QCoro::waitFor(
            runner.run(request, [&](const Event& event) { finished.events.append(event); }));
        return finished;
    }

    GatewayPeer gateway;
    QTemporaryDir dir;
    QString project;
    QString service;
    CodexAdapter adapter{CodexAdapter::Places()};
};

} // namespace

TEST_F(RunnerPeer, ARunRepliesAndTheNextOneResumesItsThread) {
    gateway.queueResponse({{"text", "第一次回答"}});
    const Finished first = finish(request(QStringLiteral("第一个问题")));
    ASSERT_EQ(first.outcome.kind, Kind::completed) << first.outcome.error.message.toStdString();
    const std::optional<QString> session = first.session();
    ASSERT_TRUE(session.has_value());
    EXPECT_FALSE(QUuid::fromString(*session).isNull()) << session->toStdString();
    EXPECT_TRUE(first.events.contains(Event(Event::Assistant{QStringLiteral("第一次回答")})));

    // Empties the request log so that the size check below counts the second run's request alone.
    gateway.clearLog();
    gateway.queueResponse({{"text", "第二次回答"}});
    ChatRunner::Request next = request(QStringLiteral("第二个问题"));
    next.sessionID = session;
    const Finished second = finish(next);
    ASSERT_EQ(second.outcome.kind, Kind::completed) << second.outcome.error.message.toStdString();
    EXPECT_TRUE(second.events.contains(Event(Event::Assistant{QStringLiteral("第二次回答")})));
    const QList<GatewayRequest> turns = gateway.requests(QStringLiteral("/v1/responses"));
    ASSERT_EQ(turns.size(), 1);
    // The gateway sees the earlier turn ahead of the new question.
    const QByteArray input = turns.first().body;
    EXPECT_TRUE(input.contains("第一个问题"));
    EXPECT_TRUE(input.contains("第一次回答"));
    EXPECT_TRUE(input.contains("第二个问题"));
}

TEST_F(RunnerPeer, GatewayAndKeyringFailuresShowTheirSentences) {
    struct Case {
        int status;
        QString message;
    };
    for (const Case& c : {
             Case{401, QStringLiteral("登录凭据已失效，请重新登录。")},
             Case{429, QStringLiteral("模型暂时繁忙，请稍后重试。")},
             // The agent reports a 500 without its number.
             Case{500, QStringLiteral("Codex 未完成这次任务，请检查网络与模型配置后重试。")},
         }) {
        SCOPED_TRACE(c.status);
        gateway.setDefaultResponse({{"status", c.status}});
        EXPECT_EQ(finish(request(QStringLiteral("你好"))).outcome,
                  ChatRunner::Outcome::failed(c.message));
    }

    // The gateway would now answer with text, so the failure expected next can only come from the
    // key that is removed from the keyring.
    gateway.setDefaultResponse({{"text", "不该走到这里"}});
    ASSERT_TRUE(keyring({QStringLiteral("clear"), QStringLiteral("service"), service,
                         QStringLiteral("account"), CodexAdapter::keyringAccount}));
    EXPECT_EQ(finish(request(QStringLiteral("你好"))).outcome,
              ChatRunner::Outcome::failed(
                  QStringLiteral("Codex 没有读到本机密钥环里的账号凭据，请重新发送以恢复连接。")));
}

TEST_F(RunnerPeer, ACommandTheModelAsksForRunsInTheProject) {
    // Two replies for one prompt: the first asks for the command, the second answers once the
    // command's result has been sent back. `arguments` is itself JSON text inside a string, hence
    // the raw literal.
    gateway.queueResponse(
        {{"function_calls",
          QJsonArray{QJsonObject{{"name", "exec_command"},
                                 {"arguments", R"({"cmd":"printf 做好了 > made.txt"})"},
                                 {"call_id", "call_made"}}}}});
    gateway.queueResponse({{"text", "已创建 made.txt。"}});
    const Finished finished = finish(request(QStringLiteral("创建 made.txt")));
    ASSERT_EQ(finished.outcome.kind, Kind::completed)
        << finished.outcome.error.message.toStdString();
    // Compares the whole list, so the start and the end each appear once and in that order.
    EXPECT_EQ(finished.activities(),
              (QStringList{QStringLiteral("正在执行项目命令"), QStringLiteral("命令执行结束")}));
    EXPECT_TRUE(finished.events.contains(
        Event(Event::Progress{ChatProgress::tool(QStringLiteral("正在执行项目命令"))})));
    EXPECT_TRUE(
        finished.events.contains(Event(Event::Assistant{QStringLiteral("已创建 made.txt。")})));
    // The command names the file by a relative path, so finding it here shows that the project was
    // the working folder. printf adds no line feed, which lets the content be compared exactly.
    QFile made(project + QStringLiteral("/made.txt"));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(made.readAll()), QStringLiteral("做好了"));
}
