#include "GatewayTrust.h"
#include "ManageSteps.h"
#include "RealApp.h"
#include "WalkSteps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The management pages in the shipped application: the sidebar's settings button opens them,
// Ctrl+Shift+2 on the display's keyboard shows the model-access page, and importing writes the
// private Codex profile for the selected model.
TEST(ManagePagesRoad, TheGearOpensThePagesAndImportWritesTheProfile) {
    QString problem;
    SessionGateway gateway;
    if (!gateway.available(&problem))
        GTEST_SKIP() << problem.toStdString();
    if (!QFile::exists(QStringLiteral(ZT_CODEX_BIN)))
        GTEST_SKIP() << "the pinned Codex CLI is not installed (tests/peers/codex)";

    QTemporaryDir home(qEnvironmentVariable("ZT_SESSION_DIR") + QStringLiteral("/e2e-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    ASSERT_TRUE(trustCaInWebEngine(qEnvironmentVariable("ZT_GATEWAY_CA"), &problem))
        << problem.toStdString();
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".local/bin"))));
    ASSERT_TRUE(QFile::link(QStringLiteral(ZT_CODEX_BIN),
                            home.filePath(QStringLiteral(".local/bin/codex"))));

    RealApp app(home.path());
    ASSERT_TRUE(app.start(&problem)) << problem.toStdString();
    QString user;
    ASSERT_NO_FATAL_FAILURE(signInThroughPortal(app, gateway, 250000, &user));

    auto gear = waitFor(app, QStringLiteral("push button"), QStringLiteral("模型接入与设置"));
    ASSERT_TRUE(gear) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*gear));
    ASSERT_TRUE(waitFor(app, QStringLiteral("push button"), QStringLiteral("返回工作台")))
        << (screenshot(QStringLiteral("pages-failed")), dump(app));
    // The overview: both cards, the account's name and balance among them.
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("可用余额"), QStringLiteral("¥2,500.00"), user,
                                   QStringLiteral("一键导入 Codex")}))
        << (screenshot(QStringLiteral("pages-overview-failed")), shown(app));
    screenshot(QStringLiteral("pages-overview"));

    // Ctrl+Shift+2, as the keyboard of the display sends it, once a click on the card's title
    // has brought the keyboard back to the window from the closed portal sheet.
    ASSERT_TRUE(showModelAccessByKeys(app))
        << (screenshot(QStringLiteral("pages-shortcut-failed")), shown(app));
    screenshot(QStringLiteral("pages-integrations"));

    auto import = waitFor(app, QStringLiteral("push button"), QStringLiteral("一键导入 Codex"));
    ASSERT_TRUE(import) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*import));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("已导入 gpt-6-sol，可以启动 Codex。")}, 120000))
        << (screenshot(QStringLiteral("pages-import-failed")), shown(app));
    EXPECT_TRUE(waitFor(app, QStringLiteral("push button"), QStringLiteral("打开 Codex")))
        << dump(app);
    screenshot(QStringLiteral("pages-imported"));

    QFile profile(
        home.filePath(QStringLiteral(".local/share/Zorvel Tamsel Manager/Codex/config.toml")));
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly)) << profile.fileName().toStdString();
    const QByteArray config = profile.readAll();
    EXPECT_TRUE(config.contains("gpt-6-sol")) << config.toStdString();
    EXPECT_TRUE(config.contains("zorvel_tamsel")) << config.toStdString();
    EXPECT_EQ(profile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // No desktop application on this machine: the card offers its official page instead.
    auto desktop = waitFor(app, QString(), QStringLiteral("Codex 桌面版"));
    ASSERT_TRUE(desktop) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*desktop));
    EXPECT_TRUE(
        waitForWords(app, {QStringLiteral("可从 OpenAI 官网获取"), QStringLiteral("从官网获取"),
                           QStringLiteral("桌面版默认请求可能超长")}))
        << (screenshot(QStringLiteral("pages-desktop-failed")), shown(app));
    screenshot(QStringLiteral("pages-desktop"));

    auto back = waitFor(app, QStringLiteral("push button"), QStringLiteral("返回工作台"));
    ASSERT_TRUE(back);
    ASSERT_TRUE(AtspiTree::press(*back));
    EXPECT_TRUE(waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"))) << dump(app);
    ASSERT_TRUE(app.quit()) << app.output().toStdString();
}
