// The private profile with the real CLI: its own catalog goes in, and an agent run on a copy of
// the profile reaches the fake gateway with the key it read from the session's real keyring.

#include "AdapterSandbox.h"
#include "CodexTestProfile.h"
#include "GatewayPeer.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

namespace {

// Stores the key as the credential layer does: service and account attributes, the label it
// gives. secret-tool reads the secret from its standard input, never from its command line.
bool storeKey(const QString& service, const QByteArray& key) {
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=Zorvel Tamsel 测试"),
                QStringLiteral("service"), service, QStringLiteral("account"),
                CodexAdapter::keyringAccount});
    tool.write(key);
    tool.closeWriteChannel();
    return tool.waitForFinished(10'000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

class ProfilePeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(codexBinary().isEmpty())
            << "the pinned Codex CLI is missing: run scripts/install-deps (" ZT_CODEX_BIN ")";
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        // A service of this test's own, so tests sharing the session keyring never meet.
        service = QStringLiteral("com.zorveltamsel.tests.%1.manager.codex")
                      .arg(QUuid::createUuid().toString(QUuid::Id128));
        places = box.places();
        places.desktopBundles.clear();
        places.userCLIs = {codexBinary()};
        places.gatewayApiBase = gateway.apiBase();
        places.keyringService = service;
    }

    CodexAdapter adapter() const { return CodexAdapter(places); }

    AdapterSandbox box;
    GatewayPeer gateway;
    QString service;
    CodexAdapter::Places places;
};

QStringList slugsOf(const QByteArray& catalog) {
    QStringList slugs;
    for (const QJsonValue& entry : QJsonDocument::fromJson(catalog)["models"].toArray())
        slugs.append(entry["slug"].toString());
    return slugs;
}

} // namespace

TEST_F(ProfilePeer, PreparedProfileRunsATurnWithTheKeyFromTheKeyring) {
    const QByteArray key = "zt-profile-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    gateway.acceptKey(QString::fromLatin1(key));
    ASSERT_TRUE(storeKey(service, key));

    const CodexAdapter adapter = this->adapter();
    const auto installation = adapter.installed();
    ASSERT_TRUE(installation.has_value());
    const Outcome<QList<ModelControls>> controls = finish(adapter.controls(*installation));
    ASSERT_FALSE(controls.error) << controls.error->toStdString();
    QStringList offered;
    for (const ModelControls& entry : *controls.value)
        offered.append(entry.slug);
    // The real catalog lists every built-in model.
    const QStringList known = CodexAdapter::models();
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()),
              QSet<QString>(known.begin(), known.end()));

    const QString model = QStringLiteral("gpt-6-sol");
    const Outcome<Done> prepared = finish(adapter.prepare(model, CodexAdapter::models()));
    ASSERT_FALSE(prepared.error) << prepared.error->toStdString();
    EXPECT_TRUE(adapter.isProfileCurrent());
    EXPECT_EQ(adapter.configuredModel(), model);
    const QStringList catalogs =
        QDir(adapter.profilePath()).entryList({QStringLiteral("zorvel-models-*.json")});
    ASSERT_EQ(catalogs.size(), 1);
    const QByteArray catalog =
        AdapterSandbox::read(adapter.profilePath() + QLatin1Char('/') + catalogs.first());
    EXPECT_EQ(slugsOf(catalog), offered);

    // The per-account agent home of a project turn: a copy of "config.toml" only.
    const QString agentHome = box.path(QStringLiteral("agent-home"));
    const QString project = box.path(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(agentHome) && QDir().mkpath(project));
    ASSERT_TRUE(QFile::copy(adapter.profilePath() + QStringLiteral("/config.toml"),
                            agentHome + QStringLiteral("/config.toml")));

    QProcessEnvironment environment = codexTestEnvironment(box.home(), agentHome, gateway.caPath());
    environment.insert(QStringLiteral("PATH"), adapter.preferredPath());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    gateway.queueResponse({{"text", "你好"}});
    const CodexRun run = runCodex(
        {QStringLiteral("--no-daemon"), QStringLiteral("exec"), QStringLiteral("--json"),
         QStringLiteral("--skip-git-repo-check"), QStringLiteral("-c"),
         QStringLiteral("model_provider=\"zorvel_tamsel\""), QStringLiteral("-c"),
         QStringLiteral("tool_output_token_limit=24000"), QStringLiteral("-c"),
         QStringLiteral("model_providers.zorvel_tamsel.request_max_retries=0"),
         QStringLiteral("-c"), QStringLiteral("model_providers.zorvel_tamsel.stream_max_retries=0"),
         // Keeps the run to the gateway: the CLI's own reporting and plugin listing stay off.
         QStringLiteral("-c"), QStringLiteral("analytics.enabled=false"), QStringLiteral("-c"),
         QStringLiteral("features.plugins=false"), QStringLiteral("打个招呼")},
        project, environment);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    const QList<QJsonObject> events = run.events();
    ASSERT_FALSE(events.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(events.last()[QStringLiteral("type")].toString().toStdString(), "turn.completed")
        << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0);

    const QList<GatewayRequest> turns = gateway.requests(QStringLiteral("/v1/responses"));
    ASSERT_FALSE(turns.isEmpty());
    for (const GatewayRequest& request : turns) {
        EXPECT_EQ(request.headers.value(QStringLiteral("authorization")).toStdString(),
                  "Bearer " + key.toStdString());
        EXPECT_EQ(request.json[QStringLiteral("model")].toString().toStdString(), "gpt-6-sol");
    }

    // The key lives in the keyring only: no file the profile or the run wrote holds it.
    for (const QString& folder : {adapter.supportPath(), agentHome}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            EXPECT_FALSE(AdapterSandbox::read(path).contains(key)) << path.toStdString();
        }
    }
}
