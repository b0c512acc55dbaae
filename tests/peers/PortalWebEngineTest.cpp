#include "GatewayPeer.h"
#include "GatewayTrust.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

namespace {

// The portal in a real Chromium page: the certificate is trusted through the session's NSS
// database, the test sign-in's cookie is kept by the browser, and the page's own script reads
// the portal web API with it, as the application's account script will.
class PortalPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        QString error;
        ASSERT_TRUE(trustCaInWebEngine(gateway.caPath(), &error)) << error.toStdString();
    }

    bool load(const QString& path) {
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(gateway.url(path));
        return finished.wait(30000) && finished.last().first().toBool();
    }

    QVariant run(const QString& script) {
        QVariant result;
        QEventLoop loop;
        page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
            result = value;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        return result;
    }

    // Status and body of a fetch of `path` from inside the page, with the page's cookies.
    QJsonObject portalApi(const QString& path) {
        // The path goes into the script as a JSON literal, never as script text.
        const QString argument =
            QString::fromUtf8(QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact));
        run(QStringLiteral(
                "window.__zt = null;"
                "fetch(%1[0], {credentials: 'same-origin', cache: 'no-store', "
                "redirect: 'error'})"
                ".then(r => r.text().then(t => { window.__zt = JSON.stringify("
                "{status: r.status, body: t}); }))"
                ".catch(e => { window.__zt = JSON.stringify({status: -1, body: '' + e}); });"
                "0")
                .arg(argument));
        for (int i = 0; i < 200; ++i) {
            const QVariant value = run(QStringLiteral("window.__zt"));
            if (value.typeId() == QMetaType::QString)
                return QJsonDocument::fromJson(value.toString().toUtf8()).object();
            QTest::qWait(50);
        }
        return {};
    }

    GatewayPeer gateway;
    QWebEngineProfile profile; // off the record: cookies live as long as the test
    QWebEnginePage page{&profile};
};

TEST_F(PortalPage, SignsInAndReadsTheAccountWithTheSessionCookie) {
    ASSERT_TRUE(load(QStringLiteral("/account.html")));
    EXPECT_EQ(portalApi(QStringLiteral("/portal-api/account"))["status"].toInt(), 401);

    ASSERT_TRUE(load(QStringLiteral("/test-sign-in?user=alice")));
    EXPECT_EQ(page.url().path(), QStringLiteral("/account.html"));
    EXPECT_EQ(run(QStringLiteral("document.getElementById('state').textContent")).toString(),
              QStringLiteral("已登录：alice"));
    EXPECT_EQ(run(QStringLiteral("document.cookie")).toString(), QString())
        << "the session cookie is HttpOnly";

    const QJsonObject answer = portalApi(QStringLiteral("/portal-api/account"));
    ASSERT_EQ(answer["status"].toInt(), 200) << answer["body"].toString().toStdString();
    const QJsonObject account =
        QJsonDocument::fromJson(answer["body"].toString().toUtf8()).object();
    EXPECT_EQ(account["username"].toString(), QStringLiteral("alice"));
    EXPECT_EQ(account["api_base"].toString(), gateway.origin() + QStringLiteral("/v1"));

    ASSERT_TRUE(load(QStringLiteral("/test-sign-out")));
    EXPECT_EQ(portalApi(QStringLiteral("/portal-api/account"))["status"].toInt(), 401);
}

TEST_F(PortalPage, ARedirectToAnotherHostFailsInsideThePage) {
    ASSERT_TRUE(load(QStringLiteral("/account.html")));
    gateway.addOverride(
        {{"path", "/portal-api/account"},
         {"status", 302},
         {"headers", QJsonObject{{"Location", "https://elsewhere.zorvel.invalid/"}}}});
    EXPECT_EQ(portalApi(QStringLiteral("/portal-api/account"))["status"].toInt(), -1);
}

} // namespace
