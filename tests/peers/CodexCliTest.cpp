#include "CodexTestProfile.h"
#include "GatewayPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The real CLI against its own fake gateway. Homes live under the session's TMPDIR, never
// under /tmp, where the CLI would warn on every run.
class CodexCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(codexBinary().isEmpty())
            << "the pinned Codex CLI is missing: run scripts/install-deps (" ZT_CODEX_BIN ")";
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        ASSERT_TRUE(dir.isValid());
        home = dir.filePath(QStringLiteral("home"));
        codexHome = dir.filePath(QStringLiteral("codex"));
        project = dir.filePath(QStringLiteral("project"));
        ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(project));
        CodexTestProfile profile;
        profile.baseUrl = gateway.apiBase();
        profile.key = GatewayPeer::testKey();
        QString error;
        ASSERT_TRUE(writeCodexTestProfile(codexHome, profile, &error)) << error.toStdString();
        // The catalog entry of the profile's model, as the CLI itself ships it, so the run
        // finds its model's metadata at the gateway.
        gateway.setCatalog(bundledEntries({profile.model}));
    }

    QProcessEnvironment environment() const {
        return codexTestEnvironment(home, codexHome, gateway.caPath());
    }

    CodexRun exec(const QString& prompt) const {
        return runCodex({QStringLiteral("exec"), QStringLiteral("--json"),
                         QStringLiteral("--skip-git-repo-check"), prompt},
                        project, environment());
    }

    QJsonArray bundledEntries(const QStringList& slugs) const {
        const CodexRun run = runCodex(
            {QStringLiteral("debug"), QStringLiteral("models"), QStringLiteral("--bundled")},
            codexHome, environment());
        QJsonArray picked;
        for (const QJsonValue& entry : QJsonDocument::fromJson(run.out)["models"].toArray()) {
            if (slugs.contains(entry["slug"].toString()))
                picked.append(entry);
        }
        return picked;
    }

    // Runs one turn that must fail after `requests` requests to the gateway; returns the
    // failure's message.
    QString failedTurn(qsizetype requests) const {
        const CodexRun run = exec(QStringLiteral("hi"));
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        const QList<QJsonObject> events = run.events();
        if (events.isEmpty()) {
            ADD_FAILURE() << "no events: " << run.err.constData();
            return {};
        }
        EXPECT_EQ(events.last()["type"].toString(), QStringLiteral("turn.failed"));
        EXPECT_EQ(gateway.requests(QStringLiteral("/v1/responses")).size(), requests);
        return events.last()["error"]["message"].toString();
    }

    static QStringList types(const QList<QJsonObject>& events) {
        QStringList list;
        for (const QJsonObject& event : events)
            list << event["type"].toString();
        return list;
    }

    GatewayPeer gateway;
    QTemporaryDir dir;
    QString home, codexHome, project;
};

TEST_F(CodexCli, VersionIsThePinnedRelease) {
    const CodexRun run = runCodex({QStringLiteral("--version")}, codexHome, environment());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.trimmed(), "codex-cli 0.177.3");
}

TEST_F(CodexCli, ExecAgainstTheGatewayEndsWithTheAgentsMessage) {
    gateway.queueResponse({{"text", "你好，我是测试网关的回答。"}});
    const CodexRun run = exec(QStringLiteral("打个招呼"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QJsonObject> events = run.events();
    const QStringList seen = types(events);
    ASSERT_FALSE(seen.isEmpty()) << run.out.constData();
    EXPECT_EQ(seen.first(), QStringLiteral("thread.started"));
    EXPECT_EQ(seen.last(), QStringLiteral("turn.completed")) << run.out.constData();
    EXPECT_FALSE(seen.contains(QStringLiteral("error"))) << run.out.constData();
    QStringList messages;
    for (const QJsonObject& event : events) {
        const QJsonObject item = event["item"].toObject();
        if (event["type"].toString() == "item.completed" &&
            item["type"].toString() == "agent_message")
            messages << item["text"].toString();
    }
    EXPECT_EQ(messages, QStringList{QStringLiteral("你好，我是测试网关的回答。")});

    const QList<GatewayRequest> turns = gateway.requests(QStringLiteral("/v1/responses"));
    ASSERT_EQ(turns.size(), 1);
    EXPECT_EQ(turns.first().headers.value("authorization"), "Bearer " + GatewayPeer::testKey());
    EXPECT_EQ(turns.first().json["model"].toString(), QStringLiteral("gpt-6-sol"));
    EXPECT_TRUE(turns.first().json["stream"].toBool());
    EXPECT_TRUE(turns.first().body.contains("打个招呼"));

    const QList<GatewayRequest> catalog =
        gateway.requests(QStringLiteral("/v1/models?client_version=0.177.3"));
    ASSERT_FALSE(catalog.isEmpty()) << "the CLI asks the provider for its catalog";
    EXPECT_EQ(catalog.first().headers.value("authorization"), "Bearer " + GatewayPeer::testKey());
}

// With both retries at 0 a failing answer ends the turn at once. A 401 is the exception: the
// CLI runs the authentication command again and repeats the request once with what it prints.
TEST_F(CodexCli, FailureStatusesEndTheTurnWithoutRetries) {
    struct Case {
        int status;
        qsizetype requests;
    };
    for (const Case c :
         {Case{401, 2}, Case{402, 1}, Case{403, 1}, Case{413, 1}, Case{429, 1}, Case{503, 1}}) {
        SCOPED_TRACE(c.status);
        gateway.clearLog();
        gateway.setDefaultResponse({{"status", c.status}});
        const QString message = failedTurn(c.requests);
        EXPECT_TRUE(message.contains(QString::number(c.status))) << message.toStdString();
    }
}

TEST_F(CodexCli, ABrokenStreamEndsTheTurnWithoutRetries) {
    const QList<QJsonObject> scripts = {
        {{"text", "半截"}, {"end", "failed"}, {"message", "boom"}},
        {{"text", "一二三四五六七八九十一二三四五六七八九十"}, {"cut_after", 4}},
        {{"text", "一二三四五六七八九十一二三四五六七八九十"}, {"drop_after", 4}},
    };
    for (const QJsonObject& script : scripts) {
        SCOPED_TRACE(QJsonDocument(script).toJson(QJsonDocument::Compact).toStdString());
        gateway.clearLog();
        gateway.setDefaultResponse(script);
        failedTurn(1);
    }
}

// The application starts the CLI with a bare environment that names no authority. As root the
// test session puts its gateway's authority into the system bundle of its own mount namespace,
// so such a run reaches a gateway that serves the session's certificate.
TEST_F(CodexCli, ABareEnvironmentTrustsTheSessionsGateway) {
    if (qEnvironmentVariableIsEmpty("ZT_SESSION_PRIVATE_MOUNTS") ||
        gateway.certDir() != qEnvironmentVariable("ZT_GATEWAY_CERT_DIR"))
        GTEST_SKIP() << "only root sessions trust their gateway system-wide";
    QProcessEnvironment bare = environment();
    bare.remove(QStringLiteral("CODEX_CA_CERTIFICATE"));
    gateway.queueResponse({{"text", "无需指定证书"}});
    const CodexRun run = runCodex({QStringLiteral("exec"), QStringLiteral("--json"),
                                   QStringLiteral("--skip-git-repo-check"), QStringLiteral("hi")},
                                  project, bare);
    EXPECT_EQ(run.exitCode, 0) << run.out.constData();
    EXPECT_EQ(types(run.events()).last(), QStringLiteral("turn.completed"));
}

} // namespace
