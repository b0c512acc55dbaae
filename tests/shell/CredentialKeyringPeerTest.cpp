#include "BuildConfig.h"
#include "CredentialFakes.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QProcess>

// The model's credential steps against the test session's real keyring. The item is the build's
// own (its service and "zorvel-cli"), as the agent reads it, so everything here is one test:
// parallel test processes would otherwise share the item.
namespace {

// What the agent's authentication command prints for the build's item; "<missing>" when none.
QByteArray agentLookup() {
    QProcess process;
    process.start(QStringLiteral("secret-tool"),
                  {QStringLiteral("lookup"), QStringLiteral("service"),
                   BuildConfig::keyringService(), QStringLiteral("account"),
                   QStringLiteral("zorvel-cli")});
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return "<missing>";
    return process.readAllStandardOutput();
}

} // namespace

TEST(CredentialKeyringPeer, KeyIsKeptWhereTheAgentReadsIt) {
    if (qEnvironmentVariableIsEmpty("ZT_SESSION_DIR"))
        GTEST_SKIP() << "needs the test session's keyring (scripts/test-session)";
    TempSettings settings;
    CredentialModel model(settings.open(), CredentialModel::realKeyring);
    model.setAccountName(QStringLiteral("alice"));
    model.modelList->answer = QSet<QString>{"gpt-6-sol"};
    model.clearCredential();
    ASSERT_EQ(agentLookup(), "<missing>");

    for (const QString& key : {QStringLiteral("sk_alice-first-0123456789"),
                               QStringLiteral("sk_alice-second-0123456789")}) {
        model.portal.signedIn(QStringLiteral("alice"), key);
        model.portal.signedIn(QStringLiteral("alice"), key);
        const auto result = awaitResult(model.prepareCredential(QStringLiteral("gpt-6-sol")));
        ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
        EXPECT_EQ(agentLookup(), key.toUtf8());
    }

    // Present: nothing is asked of the portal or the quick key.
    model.portal.calls.clear();
    ASSERT_TRUE(awaitResult(model.restoreCredentialIfMissing(QStringLiteral("alice"),
                                                             QStringLiteral("gpt-6-sol")))
                    .ok());
    EXPECT_TRUE(model.portal.calls.isEmpty());
    EXPECT_TRUE(model.quickKey.calls.isEmpty());

    // Deleted behind the model's back: the quick key is stored again.
    model.clearCredential();
    EXPECT_EQ(agentLookup(), "<missing>");
    ASSERT_TRUE(awaitResult(model.restoreCredentialIfMissing(QStringLiteral("alice"),
                                                             QStringLiteral("gpt-6-sol")))
                    .ok());
    EXPECT_EQ(model.quickKey.calls.size(), 1);
    EXPECT_EQ(agentLookup(), "quick-key-0123456789");

    model.clearCredential();
    EXPECT_EQ(agentLookup(), "<missing>");
}
