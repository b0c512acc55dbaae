#include "AccountPortal.h"
#include "AppServices.h"
#include "BuildConfig.h"
#include "GatewayPeer.h"
#include "LifecycleFakes.h"
#include "ManagerApp.h"
#include "ManagerChat.h"
#include "PortalPeer.h"
#include "TempSettings.h"
#include "TestDesktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWebEnginePage>

namespace {

// The application's own services, with the preferences in the test's store and a desktop that
// records what would have left the test.
AppServices servicesWith(const TempSettings& settings) {
    AppServices services = AppServices::standard();
    services.model.defaults.reset(settings.open());
    services.desktop = recordingDesktop();
    return services;
}

const QString tester = QStringLiteral("tester");

// The application in this process, its model reading the account through a real portal page on
// this test's own fake gateway; keyring, agent and conversation controller are fakes.
class AppPeer {
public:
    AppPeer() {
        m_problem = startPortalGateway(m_data, m_gateway);
        if (!m_problem.isEmpty())
            return;
        auto* portal = new AccountPortal(QUrl(m_gateway->origin()), {PortalPeer::checkoutHost});
        auto owned = std::make_unique<LifecycleModel>(m_settings.open(),
                                                      CredentialModel::realPortal, portal);
        model = owned.get();
        app = std::make_unique<ManagerApp>(std::move(owned), support.path(), recordingDesktop());
    }

    QString problem() const { return m_problem; }
    GatewayPeer& gateway() { return *m_gateway; }

    // Signs `user` in on the model's own portal page, as the user would in its sheet.
    bool signIn(const QString& user) {
        QWebEnginePage* page = app->model().portal().page();
        QSignalSpy finished(page, &QWebEnginePage::loadFinished);
        page->load(m_gateway->url(QStringLiteral("/test-sign-in?user=") + user));
        return finished.wait(15000) &&
               QTest::qWaitFor([page] { return !page->isLoading(); }, 15000) &&
               page->url().path() == QLatin1String("/account.html");
    }

    QTemporaryDir support;
    LifecycleModel* model = nullptr;
    std::unique_ptr<ManagerApp> app;

private:
    QTemporaryDir m_data;
    TempSettings m_settings;
    QString m_problem;
    std::unique_ptr<GatewayPeer> m_gateway;
};

#define REQUIRE_APP_PEER(fixture)                                                                  \
    ASSERT_TRUE((fixture).problem().isEmpty()) << (fixture).problem().toStdString()

} // namespace

TEST(LifecyclePeer, LaunchShowsTheSignedInAccountAndARefreshItsNewBalance) {
    AppPeer peer;
    REQUIRE_APP_PEER(peer);
    peer.gateway().setBalance(98765, tester);
    ASSERT_TRUE(peer.signIn(tester));
    LifecycleModel& model = *peer.model;

    peer.app->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.accountName() == tester && model.balance() == "¥987.65"; }, 10000))
        << "account " << model.accountNameText().toStdString() << ", balance "
        << model.balanceText().toStdString();
    EXPECT_EQ(model.accountState(), ManagerModel::AccountState::signedIn);
    EXPECT_EQ(*model.log, QStringList{"setAccount:tester"});
    EXPECT_TRUE(model.status().isEmpty()) << "a read without a refresh writes no status";

    peer.gateway().setBalance(50, tester);
    peer.app->refresh();
    EXPECT_EQ(model.status(), "正在刷新…");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == "账号与余额已更新。"; }, 10000))
        << model.status().toStdString();
    EXPECT_EQ(model.balance(), "¥0.50");
    // The same owner again, which the controller keeps; nothing is closed.
    EXPECT_EQ(*model.log, (QStringList{"setAccount:tester", "setAccount:tester"}));
}

TEST(LifecyclePeer, SigningOutElsewhereIsNoticedOnActivation) {
    AppPeer peer;
    REQUIRE_APP_PEER(peer);
    ASSERT_TRUE(peer.signIn(tester));
    LifecycleModel& model = *peer.model;
    ASSERT_TRUE(model.saveCredential(QStringLiteral("sk_tester-0123456789")).ok());
    model.defaults().setValue(ManagerModel::configuredAccountKey, tester);
    peer.app->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.accountName() == tester; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.pendingAccountRead(); }, 10000));

    peer.gateway().setUser(QString()); // every session ends
    model.log->clear();
    peer.app->applicationDidBecomeActive();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.accountState() == ManagerModel::AccountState::signedOut; }, 10000));
    EXPECT_FALSE(model.accountName());
    EXPECT_EQ(*model.log, QStringList{"setAccount:none"});
    EXPECT_FALSE(model.keyringFake->item(CredentialModel::keychainQuery()));
    EXPECT_FALSE(model.defaults().contains(ManagerModel::configuredAccountKey));
}

// The application as it ships, on the build's gateway origin: the test session's shared gateway.
TEST(LifecyclePeer, TheShippedApplicationShowsTheAccountAndHandsItToTheController) {
    const QString origin = qEnvironmentVariable("ZT_GATEWAY_ORIGIN");
    if (origin.isEmpty() || QUrl(origin) != BuildConfig::gatewayOrigin())
        GTEST_SKIP() << "needs the session's gateway on the build's origin (ZT_GATEWAY=1)";
    const QString problem = trustGateways();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", data.filePath(QStringLiteral("cache")).toUtf8());
    // A user of this test alone: the shared gateway gives a new account its default balance.
    const QString user =
        QStringLiteral("lifecycle-") + QUuid::createUuid().toString(QUuid::Id128).left(12);

    TempSettings settings;
    ManagerApp app(servicesWith(settings));
    ManagerModel& model = app.model();
    QWebEnginePage* page = model.portal().page();
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    page->load(QUrl(origin + QStringLiteral("/test-sign-in?user=") + user));
    ASSERT_TRUE(finished.wait(15000));
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->isLoading(); }, 15000));

    app.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.accountName() == user && model.balance() == "¥1,234.56"; }, 10000))
        << "account " << model.accountNameText().toStdString() << ", balance "
        << model.balanceText().toStdString();
    EXPECT_EQ(app.chat().owner(), user);
}

// The application as it ships: its model finds the user's own Codex CLI and reads the catalog
// the CLI carries.
TEST(LifecyclePeer, TheApplicationFindsTheUsersCLIAndReadsItsCatalog) {
    if (!QFile::exists(QStringLiteral(ZT_CODEX_BIN)))
        GTEST_SKIP() << "the pinned Codex CLI is not installed (tests/peers/codex)";
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".local/bin"))));
    ASSERT_TRUE(QFile::link(QStringLiteral(ZT_CODEX_BIN),
                            home.filePath(QStringLiteral(".local/bin/codex"))));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());

    TempSettings settings;
    ManagerApp app(servicesWith(settings));
    ManagerModel& model = app.model();
    // Activation detects without loading the portal, which the launch would do.
    model.applicationActivated();
    EXPECT_TRUE(model.isInstalled());
    EXPECT_EQ(model.installation(), "本机 Codex CLI");
    EXPECT_FALSE(model.desktopAvailable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.modelControls().isEmpty(); }, 30000));
    for (const QString& slug : ManagerModel::zorvelModels())
        EXPECT_TRUE(model.modelControls().contains(slug)) << slug.toStdString();
}
