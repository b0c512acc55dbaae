/*
 * Exercises the account portal of a fake gateway over HTTPS: sign-in and sign-out, session
 * cookies, token keys, the pages and scripted overrides. A test that needs a session gets its
 * cookie from a sign-in, then sends it with later requests through Qt's network classes and checks
 * the status, headers or JSON that come back. Control calls such as setUser or setTokens change
 * the gateway's state between requests, so their order within a test matters. Two credentials are
 * at play: the session cookie opens the portal paths, while a token's key, sent as a bearer
 * header, opens the model list.
 */
#include "GatewayPeer.h"
#include "GatewayTrust.h"
#include "NetworkFetch.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

class GatewayPortal : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // gateway that did not start or whose authority Qt does not trust.
    void SetUp() override {
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        QString error;
        ASSERT_TRUE(trustCaInQt(gateway.caPath(), &error)) << error.toStdString();
    }

    // An empty cookie leaves the header out altogether, which is how the tests act as an anonymous
    // visitor.
    QNetworkRequest at(const QString& path, const QByteArray& cookie = {}) const {
        QNetworkRequest request(gateway.url(path));
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        return request;
    }

    // Signs in through the test sign-in and returns the session cookie as "name=value".
    QByteArray signIn(const QString& user) const {
        // The name is percent-encoded so that one like "<alice>" survives the query string. Of an
        // answer such as "name=value; Secure; HttpOnly" only the part before the first semicolon
        // is kept, since a client never sends the attributes back.
        const HttpsAnswer answer =
            gateway.get("/test-sign-in?user=" + QUrl::toPercentEncoding(user));
        return answer.header("Set-Cookie").split(';').first();
    }

    Fetched postJson(const QString& path, const QByteArray& cookie, const QJsonObject& body) {
        QNetworkRequest request = at(path, cookie);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        return fetch(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // A body that is not a JSON object gives an empty object, so a later lookup yields an empty
    // string or zero and fails its comparison instead of crashing the test.
    static QJsonObject object(const Fetched& fetched) {
        return QJsonDocument::fromJson(fetched.body).object();
    }

    // googletest builds a new fixture for each test, so tokens, sessions and overrides set in one
    // test do not reach the next.
    GatewayPeer gateway;
};

// The rule the application applies to a token's key before it stores it.
bool looksLikeKey(const QString& key) {
    // The pattern is anchored because a search would accept a bad key that merely contains nine
    // good characters in a row. "zt-known-key-1" passes with 14 characters; eight characters, or a
    // space anywhere, fail.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{9,256}")));
    return pattern.match(key).hasMatch();
}

TEST_F(GatewayPortal, TestSignInSetsASecureHttpOnlySessionCookie) {
    const HttpsAnswer answer = gateway.get("/test-sign-in?user=alice");
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.header("Location"), "/account.html");
    const QList<QByteArray> parts = answer.header("Set-Cookie").split(';');
    ASSERT_GE(parts.size(), 2);
    EXPECT_TRUE(parts.first().contains('='));
    // Splitting at semicolons leaves a space before each attribute, hence the trimming. Collecting
    // them first keeps the checks independent of the attributes' order.
    QStringList attributes;
    for (const QByteArray& part : parts.mid(1))
        attributes << QString::fromLatin1(part.trimmed());
    EXPECT_TRUE(attributes.contains(QStringLiteral("Secure")));
    EXPECT_TRUE(attributes.contains(QStringLiteral("HttpOnly")));
}

TEST_F(GatewayPortal, SignInSendsTheBrowserNowhereButTheOrigin) {
    // The first two values name another host, the second by keeping only the scheme of the current
    // page; the third lacks the leading slash. All must end at /account.html, while the rooted
    // path /help.html below is followed as given.
    for (const QByteArray& next :
         {QByteArray("https://elsewhere.invalid/"), QByteArray("//elsewhere.invalid/"),
          QByteArray("account.html")}) {
        const HttpsAnswer answer =
            gateway.get("/test-sign-in?user=alice&next=" + QUrl::toPercentEncoding(next));
        EXPECT_EQ(answer.header("Location"), "/account.html") << next.constData();
    }
    EXPECT_EQ(gateway.get("/test-sign-in?next=/help.html").header("Location"), "/help.html");
}

TEST_F(GatewayPortal, AccountAnswersOnlyWithTheSessionCookie) {
    const Fetched anonymous = fetch(at(QStringLiteral("/portal-api/account")));
    EXPECT_EQ(anonymous.status, 401);

    const QByteArray cookie = signIn(QStringLiteral("alice"));
    ASSERT_FALSE(cookie.isEmpty());
    const Fetched account = fetch(at(QStringLiteral("/portal-api/account"), cookie));
    ASSERT_EQ(account.status, 200) << account.body.constData();
    const QJsonObject fields = object(account);
    EXPECT_EQ(fields.value(QLatin1String("username")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(fields.value(QLatin1String("api_base")).toString(), gateway.origin() + "/v1");
    // The address is compared once with a spelled-out origin and once with apiBase(), so the
    // helper other tests rely on is checked against the gateway's own answer.
    EXPECT_EQ(fields.value(QLatin1String("api_base")).toString(), gateway.apiBase());
    EXPECT_TRUE(fields.value(QLatin1String("balance_cny_minor")).isDouble());

    // Keeps the cookie's name and equals sign and swaps the value, so "name=value" becomes
    // "name=forged". The 401 shows that the value itself is checked, not just the presence of the
    // cookie.
    const QByteArray forged = cookie.left(cookie.indexOf('=') + 1) + "forged";
    EXPECT_EQ(fetch(at(QStringLiteral("/portal-api/account"), forged)).status, 401);
}

TEST_F(GatewayPortal, EveryPortalCallNeedsTheSession) {
    const QByteArray cookie = signIn(QStringLiteral("alice"));
    // Token 7 has to exist because the third call below asks for its key by that id.
    gateway.setTokens({QJsonObject{{"id", 7}, {"name", "t"}, {"key", "zt-known-key-1"}}});
    struct Call {
        const char* verb;
        const char* path;
    };
    for (const Call call : {Call{"GET", "/portal-api/tokens"}, Call{"POST", "/portal-api/tokens"},
                            Call{"POST", "/portal-api/tokens/7/key"}}) {
        const QString path = QString::fromLatin1(call.path);
        EXPECT_EQ(fetch(at(path), call.verb, "{}").status, 401) << call.verb << ' ' << call.path;
        // With the cookie the calls may end in different statuses, so the test only demands that
        // the refusal is gone.
        EXPECT_NE(fetch(at(path, cookie), call.verb, "{\"name\":\"x\"}").status, 401)
            << call.verb << ' ' << call.path;
    }
}

TEST_F(GatewayPortal, MintedTokenKeysOpenTheModelList) {
    const QByteArray cookie = signIn(QStringLiteral("alice"));
    const QString name = QStringLiteral("Zorvel CLI 0f0e0d0c-0b0a-4908-8706-050403020100");
    EXPECT_EQ(postJson(QStringLiteral("/portal-api/tokens"), cookie, {{"name", name}}).status, 200);

    const QJsonArray items =
        object(fetch(at(QStringLiteral("/portal-api/tokens"), cookie)))["items"].toArray();
    ASSERT_EQ(items.size(), 1);
    const QJsonObject row = items.first().toObject();
    EXPECT_EQ(row["name"].toString(), name);
    EXPECT_EQ(row["status"].toInt(), 1);
    // The id from the listing is the link to the key: minting is followed by a listing, and the
    // key is then fetched from a path built with this id.
    const int id = row["id"].toInt();
    EXPECT_GT(id, 0);
    EXPECT_FALSE(row.contains(QLatin1String("key"))) << "a listing must not reveal keys";

    const QString key =
        object(postJson(QStringLiteral("/portal-api/tokens/%1/key").arg(id), cookie, {}))["key"]
            .toString();
    EXPECT_TRUE(looksLikeKey(key)) << key.toStdString();

    QNetworkRequest models = at(QStringLiteral("/v1/models"));
    models.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    const Fetched listed = fetch(models);
    ASSERT_EQ(listed.status, 200);
    QStringList ids;
    for (const QJsonValue& item : object(listed)["data"].toArray())
        ids << item["id"].toString();
    // Comparing whole lists fixes the order of the models as well as their names.
    EXPECT_EQ(ids, QStringList({"gpt-6.2-astra", "gpt-6-astra", "gpt-6.2-sol", "gpt-6.1-sol",
                                "gpt-6-sol", "gpt-5.6-sol", "gpt-6-luna"}));

    // Setting a raw header again replaces its earlier value, so one request object serves all
    // three tries. One extra character, and then the bare key without "Bearer ", must each be
    // refused.
    models.setRawHeader("Authorization", "Bearer " + key.toUtf8() + "x");
    EXPECT_EQ(fetch(models).status, 401);
    models.setRawHeader("Authorization", key.toUtf8());
    EXPECT_EQ(fetch(models).status, 401);
}

TEST_F(GatewayPortal, DisabledTokensKeysAreRefused) {
    // Both keys are known to the gateway, so the 401 for the first comes from its status 2 and not
    // from an unknown key. The second token names no status and counts as enabled.
    gateway.setTokens(
        {QJsonObject{{"id", 3}, {"name", "old"}, {"status", 2}, {"key", "zt-old-key-1"}},
         QJsonObject{{"id", 4}, {"name", "new"}, {"key", "zt-new-key-1"}}});
    for (const auto& [key, status] :
         {std::pair{"zt-old-key-1", 401}, std::pair{"zt-new-key-1", 200}}) {
        QNetworkRequest models = at(QStringLiteral("/v1/models"));
        models.setRawHeader("Authorization", QByteArray("Bearer ") + key);
        EXPECT_EQ(fetch(models).status, status) << key;
    }
}

TEST_F(GatewayPortal, ControlSwitchesAndSignsOutTheSignedInUser) {
    const QByteArray cookie = signIn(QStringLiteral("alice"));
    // The cookie stays the same while the user behind it changes: it answers for bob next, and an
    // empty name signs it out.
    gateway.setUser(QStringLiteral("bob"));
    EXPECT_EQ(
        object(fetch(at(QStringLiteral("/portal-api/account"), cookie)))["username"].toString(),
        QStringLiteral("bob"));
    gateway.setUser(QString());
    EXPECT_EQ(fetch(at(QStringLiteral("/portal-api/account"), cookie)).status, 401);

    // newSession hands out a cookie without going through the sign-in page, and it works even
    // after the sign-out just above.
    const QByteArray session = gateway.newSession(QStringLiteral("carol"));
    EXPECT_EQ(
        object(fetch(at(QStringLiteral("/portal-api/account"), session)))["username"].toString(),
        QStringLiteral("carol"));
}

TEST_F(GatewayPortal, SignOutEndsTheSession) {
    const QByteArray cookie = signIn(QStringLiteral("alice"));
    const HttpsAnswer out = gateway.get("/test-sign-out", cookie);
    EXPECT_EQ(out.status, 303);
    // Max-Age=0 tells a browser to drop its cookie. The old cookie is then sent once more by hand,
    // which shows that the session has ended on the gateway too.
    EXPECT_TRUE(out.header("Set-Cookie").contains("Max-Age=0"));
    EXPECT_EQ(fetch(at(QStringLiteral("/portal-api/account"), cookie)).status, 401);
}

TEST_F(GatewayPortal, AccountFieldsFollowTheControls) {
    const QByteArray cookie = signIn(QStringLiteral("alice"));
    gateway.setBalance(100000000);
    gateway.setApiBase(QStringLiteral("https://elsewhere.invalid/v1"));
    const QJsonObject fields = object(fetch(at(QStringLiteral("/portal-api/account"), cookie)));
    // A whole number of this size is exact in a double, so plain equality is enough.
    EXPECT_EQ(fields["balance_cny_minor"].toDouble(), 100000000.0);
    EXPECT_EQ(fields["api_base"].toString(), QStringLiteral("https://elsewhere.invalid/v1"));
}

TEST_F(GatewayPortal, PagesLeadAwayToOtherHostsCheckoutAndNewWindows) {
    const Fetched page = fetch(at(QStringLiteral("/account.html")));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.contentType.startsWith("text/html"));
    const QString html = QString::fromUtf8(page.body);
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://checkout.zorveltamsel.com/")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://elsewhere.zorvel.invalid/")));
    EXPECT_TRUE(html.contains(QStringLiteral("target=\"_blank\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"wallet\"")));
    EXPECT_EQ(fetch(at(QStringLiteral("/account"))).status, 200);
    EXPECT_EQ(fetch(at(QStringLiteral("/help.html"))).status, 200);

    const Fetched away = fetch(at(QStringLiteral("/redirect-away")));
    EXPECT_EQ(away.status, 302);
    QByteArray location;
    // HTTP header names ignore case, so the search does too. The redirect can be read here because
    // fetch() returns the 302 itself and does not follow it.
    for (const auto& [name, value] : away.headers) {
        if (name.compare("Location", Qt::CaseInsensitive) == 0)
            location = value;
    }
    EXPECT_NE(QUrl(QString::fromUtf8(location)).host(), QStringLiteral("localhost"));
}

TEST_F(GatewayPortal, ThePageShowsWhoIsSignedIn) {
    // The angle brackets test escaping: the page must show them as &lt; and &gt;, since a browser
    // would take a raw <alice> for a tag.
    const QByteArray cookie = signIn(QStringLiteral("<alice>"));
    const QString html = QString::fromUtf8(fetch(at(QStringLiteral("/account.html"), cookie)).body);
    EXPECT_TRUE(html.contains(QStringLiteral("已登录：&lt;alice&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("¥1,234.56")));
}

TEST_F(GatewayPortal, OverridesAnswerFirstAndRunOut) {
    const QByteArray cookie = signIn(QStringLiteral("alice"));
    // With "times" at 1 the override answers the first listing with 500 and is then used up, so
    // the second listing gets the regular 200.
    gateway.addOverride({{"path", "/portal-api/tokens"},
                         {"method", "GET"},
                         {"status", 500},
                         {"body", "not json"},
                         {"times", 1}});
    EXPECT_EQ(fetch(at(QStringLiteral("/portal-api/tokens"), cookie)).status, 500);
    EXPECT_EQ(fetch(at(QStringLiteral("/portal-api/tokens"), cookie)).status, 200);

    // A null "times" sets no limit: the override still answers after three requests and goes away
    // only with clearOverrides(). It names no method either.
    gateway.addOverride({{"path", "/portal-api/account"},
                         {"status", 302},
                         {"headers", QJsonObject{{"Location", "https://elsewhere.invalid/"}}},
                         {"times", QJsonValue()}});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch(at(QStringLiteral("/portal-api/account"), cookie)).status, 302);
    gateway.clearOverrides();
    EXPECT_EQ(fetch(at(QStringLiteral("/portal-api/account"), cookie)).status, 200);
}

} // namespace
