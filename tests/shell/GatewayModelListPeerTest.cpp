/*
 * Runs GatewayModelList against a local gateway over HTTPS, both alone and as a step of the
 * model's credential preparation. The fixture starts the gateway and makes Qt trust its
 * certificate authority before each test. Tests that look at the list's own result call fetch,
 * while those that look at its effect on the model call model and then prepareCredential. A test
 * sets up the gateway's answer first, since the request goes out as soon as the task is awaited,
 * and reads the gateway's log afterwards.
 */
#include "CredentialFakes.h"
#include "GatewayModelList.h"
#include "GatewayPeer.h"
#include "GatewayTrust.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTcpServer>

// The model list against the fake gateway over real HTTPS.
namespace {

class ModelListPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.started()) << peer.startError().toStdString();
        QString error;
        // Without this the TLS handshake would fail and every request would end in a connection
        // error. A fatal failure here also keeps the test body from running.
        ASSERT_TRUE(trustCaInQt(peer.caPath(), &error)) << error.toStdString();
    }

    // Skips the model, so the failure seen is the list's own. The local list outlives its task
    // because awaitResult blocks until the task has ended.
    ManagerResult<QSet<QString>> fetch(const QString& key = GatewayPeer::testKey()) {
        GatewayModelList list(peer.url(QStringLiteral("/v1/models")));
        return awaitResult(list.availableModels(key));
    }

    // A model signed in as alice whose portal hands out `key` and whose model list is the peer's.
    std::unique_ptr<CredentialModel> model(const QString& key = GatewayPeer::testKey()) {
        // The flag stops the constructor from installing FakeModelList, so the model's `modelList`
        // pointer stays null in these tests. The keyring, portal and quick key are still fakes.
        auto m = std::make_unique<CredentialModel>(settings.open(), CredentialModel::realModelList);
        m->credentialServices().modelList =
            std::make_unique<GatewayModelList>(peer.url(QStringLiteral("/v1/models")));
        m->setAccountName(QStringLiteral("alice"));
        // Queued twice because each portal call uses up one answer, and a call that finds the
        // queue empty gets ManagerError::site instead.
        m->portal.signedIn(QStringLiteral("alice"), key);
        m->portal.signedIn(QStringLiteral("alice"), key);
        return m;
    }

    GatewayPeer peer;
    TempSettings settings;
};

} // namespace

TEST_F(ModelListPeer, AllowedModelsNarrowTheListInBuiltInOrder) {
    // Sent in a different order from the expected one and with an unknown name, so the result
    // shows both effects: the unknown name is dropped, and the rest come out as astra, sol, luna
    // whatever order the gateway used.
    peer.setModels({"gpt-6-luna", "not-built-in", "gpt-6-sol", "gpt-6.2-astra"});
    const auto m = model();

    const auto result = awaitResult(m->prepareCredential(QStringLiteral("gpt-6-sol")));

    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    EXPECT_EQ(m->models(), (QStringList{"gpt-6.2-astra", "gpt-6-sol", "gpt-6-luna"}));
    // Asks for everything under /v1/, not just the list's path, so a stray request to another
    // endpoint would raise the count above one.
    const QList<GatewayRequest> asked = peer.requests(QStringLiteral("/v1/"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].method, "GET");
    EXPECT_EQ(asked[0].path, "/v1/models");
    EXPECT_EQ(asked[0].headers.value("authorization"), "Bearer " + GatewayPeer::testKey());
    EXPECT_FALSE(asked[0].headers.contains("cookie"));
}

TEST_F(ModelListPeer, RefusedAnswersAreCredentialFailuresAndLeaveTheModels) {
    struct Case {
        const char* what;
        QString key;
        QJsonObject override; // empty: the gateway's own answer
    };
    // The redirect target is on the same gateway, so following it would leave an entry in the log
    // that the loop reads.
    const QString elsewhere = peer.url(QStringLiteral("/v1/elsewhere")).toString();
    // The first case has no override and runs before one is added, so the gateway itself refuses
    // the key. The 201 body is a well-formed list holding the wanted model, which leaves the
    // status as the only ground for refusal.
    const Case cases[] = {
        {"401 for an unknown key", QStringLiteral("zt-unknown-key-0123456789"), {}},
        {"302 to another path", GatewayPeer::testKey(),
         QJsonObject{{"path", "/v1/models"},
                     {"status", 302},
                     {"headers", QJsonObject{{"Location", elsewhere}}}}},
        {"201 instead of 200", GatewayPeer::testKey(),
         QJsonObject{{"path", "/v1/models"},
                     {"status", 201},
                     {"body", R"({"data":[{"id":"gpt-6-sol"}]})"}}},
        {"500", GatewayPeer::testKey(),
         QJsonObject{{"path", "/v1/models"}, {"status", 500}, {"body", "{}"}}},
    };
    for (const Case& c : cases) {
        // The gateway is shared by the cases, so its log is emptied to make the request counts
        // below belong to one case.
        peer.clearLog();
        if (!c.override.isEmpty())
            peer.addOverride(c.override);
        const auto m = model(c.key);

        const auto result = awaitResult(m->prepareCredential(QStringLiteral("gpt-6-sol")));

        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(result.failure().is(ManagerError::credential)) << c.what;
        EXPECT_EQ(m->models(), ManagerModel::zorvelModels()) << c.what;
        // The key reaches the keyring only once the list has been accepted, so a refusal must
        // leave no save behind.
        EXPECT_EQ(m->keyringFake->saves, 0) << c.what;
        EXPECT_EQ(peer.requests(QStringLiteral("/v1/models")).size(), 1) << c.what;
        EXPECT_TRUE(peer.requests(QStringLiteral("/v1/elsewhere")).isEmpty())
            << c.what << ": a redirect is never followed";
    }
}

TEST_F(ModelListPeer, BodyOfAtMost300000BytesIsAccepted) {
    peer.setModels(ManagerModel::zorvelModels(), 300000);
    const auto accepted = fetch();
    ASSERT_TRUE(accepted.ok()) << accepted.failure().description().toStdString();
    EXPECT_EQ(accepted.value().size(), 7);

    // One byte over the limit with the same seven models, so size alone turns the answer into a
    // credential failure.
    peer.setModels(ManagerModel::zorvelModels(), 300001);
    const auto refused = fetch();
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.failure().is(ManagerError::credential));
}

TEST_F(ModelListPeer, MalformedJsonIsTheReadersOwnError) {
    // The array and the outer object are never closed. Status 200 carries the body past the status
    // check, so the failure comes from parsing.
    peer.addOverride(QJsonObject{{"path", "/v1/models"},
                                 {"status", 200},
                                 {"body", R"({"data":[{"id":"gpt-6-sol"})"},
                                 {"content_type", "application/json"}});
    const auto m = model();

    const auto result = awaitResult(m->prepareCredential(QStringLiteral("gpt-6-sol")));

    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.failure().error()) << "passed on, not one of the model's errors";
    EXPECT_EQ(result.failure().description(), GatewayModelList::unreadable);
    EXPECT_EQ(m->models(), ManagerModel::zorvelModels());
}

TEST_F(ModelListPeer, NoConnectionIsTheHttpClientsOwnError) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Listening briefly gets a free port number from the system. Once the server is closed nothing
    // answers there, so the connection fails.
    const quint16 port = closed.serverPort();
    closed.close();
    GatewayModelList list(QUrl(QStringLiteral("https://localhost:%1/v1/models").arg(port)));

    const auto result = awaitResult(list.availableModels(GatewayPeer::testKey()));

    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.failure().error());
    EXPECT_FALSE(result.failure().description().isEmpty());
}

TEST_F(ModelListPeer, SilentGatewayIsGivenUpAfter12Seconds) {
    // The delay is longer than the 19 second upper bound below, so a client that waited for the
    // answer would fail the test.
    peer.setDelay(QStringLiteral("/v1/models"), 20000);
    QElapsedTimer clock;
    clock.start();

    const auto result = fetch();

    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.failure().error()) << "the HTTP client's own error";
    // A 12000 ms timer firing 5% early ends at 11400 ms, which still clears this bound.
    EXPECT_GE(clock.elapsed(), 11000) << "coarse timers may fire up to 5% early";
    EXPECT_LT(clock.elapsed(), 19000);
}
