#include "AccountPortal.h"
#include "ManagerAccount.h"
#include "ManagerError.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::optional<QString> settled(const QJsonObject& result) {
    return QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
}

} // namespace

TEST(ManagerError, EachCaseCarriesItsSentence) {
    EXPECT_EQ(ManagerError(ManagerError::signIn).message(), "请先登录 Zorvel Tamsel 账号。");
    EXPECT_EQ(ManagerError(ManagerError::site).message(),
              "暂时无法连接 Zorvel Tamsel。请刷新账号后再试。");
    EXPECT_EQ(ManagerError(ManagerError::credential).message(),
              "无法准备此账号的 Codex 访问令牌。");
    EXPECT_EQ(ManagerError(ManagerError::accountChanged).message(),
              "Zorvel Tamsel 账号已切换，请重新导入模型。");
    EXPECT_EQ(ManagerError(ManagerError::modelUnavailable).message(),
              "此账号的访问令牌暂时没有该模型的权限。");
}

TEST(AccountPortal, HttpsRuleAcceptsOnlyTheHostOverHttpsOnItsPort) {
    const QStringList hosts{"zorveltamsel.com"};
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://zorveltamsel.com/account.html", true},
        {"https://zorveltamsel.com", true},
        {"https://zorveltamsel.com:443/account.html#wallet", true},
        {"HTTPS://ZorvelTamsel.com/account.html", true}, // scheme and host are case-blind
        {"http://zorveltamsel.com/account.html", false},
        {"https://user@zorveltamsel.com/", false},
        {"https://user:secret@zorveltamsel.com/", false},
        {"https://:secret@zorveltamsel.com/", false},
        {"https://zorveltamsel.com:8443/", false},
        {"https://zorveltamsel.com.evil.example/", false},
        {"https://evil.example/zorveltamsel.com", false},
        {"https://zorveltamsel.co/", false},
        {"https://zorveltamseI.com/", false}, // capital i for l
        {"https://www.zorveltamsel.com/", false},
        {"https://zorveltamsel.com./", false},
        {"https://xn--zorveltamsl-fcb.com/", false}, // zorveltamsél.com
        {"wss://zorveltamsel.com/", false},
        {"file:///zorveltamsel.com", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccountPortal::https(QUrl(QString::fromUtf8(c.url)), hosts), c.accepted) << c.url;
    }
}

TEST(AccountPortal, HttpsRuleComparesWithTheGivenPort) {
    const QStringList hosts{"localhost"};
    EXPECT_TRUE(AccountPortal::https(QUrl("https://localhost:47443/account.html"), hosts, 47443));
    EXPECT_FALSE(AccountPortal::https(QUrl("https://localhost/account.html"), hosts, 47443))
        << "no port means 443, not the test origin's port";
    EXPECT_FALSE(AccountPortal::https(QUrl("https://localhost:47444/"), hosts, 47443));
    EXPECT_FALSE(AccountPortal::https(QUrl("https://localhost:47443/"), hosts));
}

TEST(AccountPortal, HttpsRuleWithSeveralHostsTakesAnyOfThem) {
    const QStringList hosts{"checkout.zorveltamsel.com", "pay.zorveltamsel.com"};
    EXPECT_TRUE(AccountPortal::https(QUrl("https://pay.zorveltamsel.com/p?x=1"), hosts));
    EXPECT_TRUE(AccountPortal::https(QUrl("https://checkout.zorveltamsel.com/"), hosts));
    EXPECT_FALSE(AccountPortal::https(QUrl("https://zorveltamsel.com/"), hosts));
    EXPECT_FALSE(AccountPortal::https(QUrl("https://pay.zorveltamsel.com/"), {}));
}

TEST(AccountPortal, ApiBaseIsTheOriginWithV1) {
    AccountPortal portal(QUrl("https://localhost:47443"), {});
    EXPECT_EQ(portal.apiBase(), QUrl("https://localhost:47443/v1"));
    AccountPortal production(QUrl("https://zorveltamsel.com"), {});
    EXPECT_EQ(production.apiBase(), QUrl("https://zorveltamsel.com/v1"));
}

TEST(ManagerAccount, ValidTokenTakesNineTo256SafeAsciiBytes) {
    struct Case {
        QString key;
        bool valid;
    };
    const Case cases[] = {
        {"abcdefghi", true},
        {"zt-ABC_123-xyz", true},
        {QString(256, QLatin1Char('a')), true},
        {"abcdefgh", false},
        {QString(257, QLatin1Char('a')), false},
        {"", false},
        {"abcd.efghij", false},
        {"abcdefghij=", false},
        {"abcd efghij", false},
        {"abcdefghij\n", false},
        {"sk-abcdéfgh", false},
        {QString::fromUtf8("sk-１２３４５６７８"), false}, // full-width digits
        {QString::fromUtf8("ééééé"), false},               // 10 bytes, none ASCII
        {"abc/defghij", false},
        {"abc+defghij", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagerAccount::validToken(c.key), c.valid) << c.key.toStdString();
    EXPECT_EQ(AccountPortal::validToken("abcdefghi"), true);
}

TEST(ManagerAccount, BalanceTextIsYuanWithTwoToSixFractionDigits) {
    struct Case {
        double minor;
        const char* text;
    };
    const Case cases[] = {
        {123456, "¥1,234.56"},
        {5, "¥0.05"},
        {0, "¥0.00"},
        {12345.5, "¥123.455"},
        {100000000, "¥1,000,000.00"},
        {100, "¥1.00"},
        {1.234567, "¥0.012346"},
        {-250, "¥-2.50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagerAccount::balanceText(c.minor), QString::fromUtf8(c.text)) << c.minor;
}

TEST(ManagerAccount, ScriptStatusesMapToTheirFailures) {
    struct Case {
        QJsonObject result;
        ManagerError error;
    };
    const Case cases[] = {
        {{{"status", "login"}}, ManagerError::signIn},
        {{{"status", "changed"}}, ManagerError::accountChanged},
        {{{"status", "token"}}, ManagerError::credential},
        {{{"status", "invalid"}}, ManagerError::site},
        {{{"status", "unavailable"}}, ManagerError::site},
        {{{"status", "OK"}, {"name", "a"}, {"minor", 1}}, ManagerError::site},
        {{{"status", 1}}, ManagerError::site},
        {{}, ManagerError::site},
        {{{"status", "ok"}, {"minor", 1}}, ManagerError::site},
        {{{"status", "ok"}, {"name", ""}, {"minor", 1}}, ManagerError::site},
        {{{"status", "ok"}, {"name", 7}, {"minor", 1}}, ManagerError::site},
        {{{"status", "ok"}, {"name", "a"}}, ManagerError::site},
        {{{"status", "ok"}, {"name", "a"}, {"minor", "100"}}, ManagerError::site},
    };
    for (const Case& c : cases) {
        const AccountResult result = ManagerAccount::fromScript(settled(c.result), false);
        ASSERT_FALSE(result) << QJsonDocument(c.result).toJson().toStdString();
        EXPECT_EQ(result.error(), c.error) << QJsonDocument(c.result).toJson().toStdString();
    }
}

TEST(ManagerAccount, ScriptResultThatIsNoObjectIsSite) {
    for (const char* text : {"null", "[]", "\"ok\"", "1", "", "{", "{\"status\":\"ok\"} x"}) {
        const AccountResult result = ManagerAccount::fromScript(QString::fromUtf8(text), false);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), ManagerError::site) << text;
    }
    const AccountResult never = ManagerAccount::fromScript(std::nullopt, true);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), ManagerError::site);
}

TEST(ManagerAccount, OkResultGivesNameBalanceAndOnlyARequestedKey) {
    const QJsonObject ok{{"status", "ok"}, {"name", "alice"}, {"minor", 123456}};
    const AccountResult read = ManagerAccount::fromScript(settled(ok), false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.account(), (ManagerAccount{"alice", "¥1,234.56", std::nullopt}));

    QJsonObject withKey = ok;
    withKey.insert("key", "zt-abcdefghijk");
    const AccountResult unrequested = ManagerAccount::fromScript(settled(withKey), false);
    ASSERT_TRUE(unrequested);
    EXPECT_FALSE(unrequested->token) << "a key nobody asked for is not passed on";

    const AccountResult minted = ManagerAccount::fromScript(settled(withKey), true);
    ASSERT_TRUE(minted);
    EXPECT_EQ(minted->token, "zt-abcdefghijk");
}

TEST(ManagerAccount, RequestedKeyThatIsMissingOrMalformedIsCredential) {
    const QJsonObject ok{{"status", "ok"}, {"name", "alice"}, {"minor", 5}};
    const QList<QJsonValue> keys = {QJsonValue(),
                                    QJsonValue(12345678901.0),
                                    QJsonValue("abcdefgh"),
                                    QJsonValue(QString(257, 'k')),
                                    QJsonValue("abcdefghi.j"),
                                    QJsonValue("abcdefghi=")};
    for (const QJsonValue& key : keys) {
        QJsonObject result = ok;
        if (!key.isNull())
            result.insert("key", key);
        const AccountResult outcome = ManagerAccount::fromScript(settled(result), true);
        ASSERT_FALSE(outcome) << QJsonDocument(result).toJson().toStdString();
        EXPECT_EQ(outcome.error(), ManagerError::credential);
    }
}
