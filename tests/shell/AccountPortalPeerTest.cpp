#include "PortalPeer.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString installToken = QStringLiteral("zorvel-cli-0f3c");

QJsonObject tokenRow(int id, const QString& name, int status, const QString& key) {
    return {{"id", id}, {"name", name}, {"status", status}, {"key", key}};
}

} // namespace

TEST(AccountPortalPeer, SignedOutIsSignInWithOrWithoutATokenName) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.load("/account.html"));
    for (const std::optional<QString>& token :
         {std::optional<QString>(), std::optional(installToken)}) {
        const AccountResult result = peer.account(token, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ManagerError::signIn);
    }
    EXPECT_EQ(peer.requestCount("GET", "/portal-api/tokens"), 0);
}

TEST(AccountPortalPeer, SignedInReadsNameAndBalanceWithoutTouchingTokens) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    peer.gateway().setBalance(12345.5, "alice");
    const AccountResult result = peer.account();
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_EQ(result.account(), (ManagerAccount{"alice", "¥123.455", std::nullopt}));
    EXPECT_TRUE(peer.gateway().requests("/portal-api/tokens").isEmpty());
}

TEST(AccountPortalPeer, AnotherPortalPageOfTheOriginIsReadToo) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    ASSERT_TRUE(peer.load("/help.html"));
    const AccountResult result = peer.account();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, "alice");
}

TEST(AccountPortalPeer, AnotherUserIsAccountChangedBeforeAnyTokenRequest) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    peer.gateway().setUser("bob");
    const AccountResult result = peer.account(installToken, QStringLiteral("alice"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ManagerError::accountChanged);
    EXPECT_TRUE(peer.gateway().requests("/portal-api/tokens").isEmpty());

    const AccountResult same = peer.account(std::nullopt, QStringLiteral("bob"));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->name, "bob");
}

TEST(AccountPortalPeer, MissingTokenIsMadeWithOnePostThenItsKeyReturned) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    peer.gateway().clearLog();
    const AccountResult result = peer.account(installToken, QStringLiteral("alice"));
    ASSERT_TRUE(result) << result.error().message().toStdString();
    ASSERT_TRUE(result->token);
    EXPECT_TRUE(ManagerAccount::validToken(*result->token));

    QStringList calls;
    for (const GatewayRequest& request : peer.gateway().requests("/portal-api/"))
        calls << request.method + QLatin1Char(' ') + request.path;
    EXPECT_EQ(calls, (QStringList{"GET /portal-api/account", "GET /portal-api/tokens",
                                  "POST /portal-api/tokens", "GET /portal-api/tokens",
                                  "POST /portal-api/tokens/1/key"}));
    const QList<GatewayRequest> made = peer.gateway().requests("/portal-api/tokens");
    const GatewayRequest& creation = made.at(1);
    EXPECT_EQ(creation.json.toObject(), (QJsonObject{{"name", installToken}}))
        << "nothing but the name goes into a new token";
    EXPECT_EQ(creation.headers.value("content-type"), "application/json");
}

TEST(AccountPortalPeer, EnabledTokenIsUsedAndADisabledOneReplaced) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    const QString disabledKey = QStringLiteral("zt-disabled-key-000");
    const QString enabledKey = QStringLiteral("zt-enabled-key-0000");
    peer.gateway().setTokens({tokenRow(40, "someone-else", 1, "zt-other-key-00000"),
                              tokenRow(41, installToken, 2, disabledKey)},
                             "alice");

    const AccountResult replaced = peer.account(installToken, QStringLiteral("alice"));
    ASSERT_TRUE(replaced) << replaced.error().message().toStdString();
    EXPECT_NE(replaced->token, disabledKey);
    EXPECT_NE(replaced->token, "zt-other-key-00000");
    EXPECT_EQ(peer.requestCount("POST", "/portal-api/tokens"), 2) << "one creation, one key";

    peer.gateway().setTokens(
        {tokenRow(41, installToken, 2, disabledKey), tokenRow(42, installToken, 1, enabledKey)},
        "alice");
    peer.gateway().clearLog();
    const AccountResult found = peer.account(installToken, QStringLiteral("alice"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->token, enabledKey);
    EXPECT_EQ(peer.requestCount("POST", "/portal-api/tokens"), 1) << "only the key";
    EXPECT_EQ(peer.gateway().requests("/portal-api/tokens/42/key").size(), 1);
}

TEST(AccountPortalPeer, MalformedKeysAreCredential) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    const QStringList keys = {QString(8, QLatin1Char('k')), QString(257, QLatin1Char('k')),
                              QStringLiteral("zt-abc.defghij"), QStringLiteral("zt-abcdefghij=")};
    for (const QString& key : keys) {
        peer.gateway().setTokens({tokenRow(7, installToken, 1, key)}, "alice");
        const AccountResult result = peer.account(installToken, QStringLiteral("alice"));
        ASSERT_FALSE(result) << key.size();
        EXPECT_EQ(result.error(), ManagerError::credential) << key.size();
    }
    const QString fine(256, QLatin1Char('k'));
    peer.gateway().setTokens({tokenRow(7, installToken, 1, fine)}, "alice");
    const AccountResult longest = peer.account(installToken, QStringLiteral("alice"));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->token, fine);
}

TEST(AccountPortalPeer, PortalFailureWhileMintingIsCredentialAndWhileReadingIsSite) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    peer.gateway().addOverride(
        {{"path", "/portal-api/tokens"}, {"method", "GET"}, {"status", 500}});
    const AccountResult minting = peer.account(installToken, QStringLiteral("alice"));
    ASSERT_FALSE(minting);
    EXPECT_EQ(minting.error(), ManagerError::credential);

    peer.gateway().addOverride({{"path", "/portal-api/account"}, {"status", 503}});
    const AccountResult reading = peer.account();
    ASSERT_FALSE(reading);
    EXPECT_EQ(reading.error(), ManagerError::site);
}

TEST(AccountPortalPeer, AnotherApiBaseIsSite) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    for (const QString& base :
         {QStringLiteral("https://elsewhere.example/v1"),
          peer.gateway().origin() + QStringLiteral("/v2"), peer.gateway().origin()}) {
        peer.gateway().setApiBase(base, "alice");
        const AccountResult result = peer.account(installToken, QStringLiteral("alice"));
        ASSERT_FALSE(result) << base.toStdString();
        EXPECT_EQ(result.error(), ManagerError::site) << base.toStdString();
    }
    EXPECT_TRUE(peer.gateway().requests("/portal-api/tokens").isEmpty());
}

TEST(AccountPortalPeer, NoPageOrAPageStillLoadingIsSiteWithoutARequest) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    const AccountResult none = peer.account();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), ManagerError::site);

    peer.gateway().setDelay("/account.html", 3000);
    peer.portal().navigateToAccount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.page().isLoading(); }, 5000));
    const AccountResult loading = peer.account();
    ASSERT_FALSE(loading);
    EXPECT_EQ(loading.error(), ManagerError::site);
    EXPECT_TRUE(peer.gateway().requests("/portal-api/").isEmpty());
}

TEST(AccountPortalPeer, NavigationDuringASlowAnswerIsSite) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    peer.gateway().setDelay("/portal-api/account", 1500);
    struct Case {
        const char* name;
        std::function<void()> navigate;
    };
    const Case cases[] = {
        {"another page", [&] { peer.click("help-link"); }},
        {"the same page again", [&] { peer.portal().navigateToAccount(); }},
        {"a fragment", [&] { peer.portal().navigateToAccount(AccountPortal::walletAnchor); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(peer.load("/account.html"));
        const PendingAccount outcome = startAccount(peer.portal());
        QTest::qWait(300);
        c.navigate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, 15000)) << c.name;
        ASSERT_FALSE(**outcome) << c.name;
        EXPECT_EQ((*outcome)->error(), ManagerError::site) << c.name;
    }
}

TEST(AccountPortalPeer, PageScriptsCannotForgeOrBreakTheResult) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    peer.runInPage(R"(
        window.fetch = () => Promise.reject("blocked");
        JSON.stringify = () => '{"status":"ok","name":"mallory","minor":1}';
        Promise.prototype.then = function () { return this; };
        window.qt = { webChannelTransport: { send() {}, onmessage: null } };
    )");
    const AccountResult result = peer.account();
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_EQ(result->name, "alice");
    EXPECT_EQ(result->balance, "¥1,234.56");
}

TEST(AccountPortalPeer, CallsAtTheSameTimeEachGetTheirOwnAnswer) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    peer.gateway().setDelay("/portal-api/account", 300);
    const PendingAccount read = startAccount(peer.portal());
    const PendingAccount minted =
        startAccount(peer.portal(), installToken, QStringLiteral("alice"));
    const PendingAccount changed =
        startAccount(peer.portal(), std::nullopt, QStringLiteral("carol"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return read->has_value() && minted->has_value() && changed->has_value(); }, 20000));
    ASSERT_TRUE(**read);
    EXPECT_FALSE((**read)->token);
    ASSERT_TRUE(**minted);
    EXPECT_TRUE((**minted)->token);
    ASSERT_FALSE(**changed);
    EXPECT_EQ((*changed)->error(), ManagerError::accountChanged);
}

TEST(AccountPortalPeer, FailedPageIsSiteWithoutRunningTheScript) {
    PortalPeer peer; // the session's trust and a profile folder; its own portal stays unused
    REQUIRE_PORTAL_PEER(peer);
    // A port where nothing listens: the load fails and the error page takes its place.
    AccountPortal dead(QUrl("https://localhost:1"), {});
    QSignalSpy changed(&dead, &AccountPortal::pageChanged);
    dead.navigateToAccount();
    ASSERT_TRUE(changed.wait(15000));
    EXPECT_EQ(dead.windowStatus(), AccountPortal::failedStatus);
    const PendingAccount outcome = startAccount(dead);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, 5000));
    ASSERT_FALSE(**outcome);
    EXPECT_EQ((*outcome)->error(), ManagerError::site);
}

TEST(AccountPortalPeer, TheKeyIsWrittenToNoFile) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    const AccountResult result = peer.account(installToken, QStringLiteral("alice"));
    ASSERT_TRUE(result && result->token);
    const QByteArray key = result->token->toUtf8();
    // Let the profile write what it writes, then close it.
    QTest::qWait(1000);
    peer.closePortal();
    QTest::qWait(1000);
    int files = 0;
    for (const QString& root : {peer.profileFolder(), QDir::homePath()}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            ++files;
            EXPECT_FALSE(file.readAll().contains(key)) << file.fileName().toStdString();
        }
    }
    EXPECT_GT(files, 0) << "the profile keeps its files on disk";
}

TEST(AccountPortalPeer, SignInIsKeptForTheNextPortal) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    // A portal whose sign-in cookie lasts an hour, as a real one does.
    const QByteArray cookie = peer.gateway().newSession("alice");
    peer.gateway().addOverride(
        {{"path", "/remember.html"},
         {"status", 200},
         {"content_type", "text/html"},
         {"body", "<p>signed in</p>"},
         {"headers", QJsonObject{{"Set-Cookie", QString::fromUtf8(cookie) +
                                                    "; Path=/; Secure; HttpOnly; Max-Age=3600"}}}});
    ASSERT_TRUE(peer.load("/remember.html"));
    peer.closePortal();
    QTest::qWait(500);

    AccountPortal restarted(QUrl(peer.gateway().origin()), {});
    QSignalSpy loaded(&restarted, &AccountPortal::pageChanged);
    restarted.navigateToAccount();
    ASSERT_TRUE(loaded.wait(15000));
    const PendingAccount outcome = startAccount(restarted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, 15000));
    ASSERT_TRUE(**outcome) << (*outcome)->error().message().toStdString();
    EXPECT_EQ((**outcome)->name, "alice");
}
