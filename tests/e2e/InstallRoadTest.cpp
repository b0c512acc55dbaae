/*
 * Walks a fresh user through installing the CLI from the application's own button and then checks
 * the result both on screen and on disk. The order matters: the gateway and release host must be
 * up and the private HOME prepared before the application starts, and sign-in and a project folder
 * come before the task whose button offers the install. The test skips itself when the session has
 * no gateway or the build names no local release.
 */
#include "GatewayTrust.h"
#include "RealApp.h"
#include "ReleaseHost.h"
#include "WalkSteps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "BuildSettings.h"

// A user without any Codex CLI installs the pinned one from the primary button, in the shipped
// application, from the session's local release host that the test build's pins name.
TEST(InstallRoad, ThePrimaryButtonInstallsThePinnedCLI) {
    QString problem;
    SessionGateway gateway;
    if (!gateway.available(&problem))
        GTEST_SKIP() << problem.toStdString();
    const QString releases = QStringLiteral(ZT_LOCAL_RELEASE_DIR);
    if (releases.isEmpty())
        GTEST_SKIP() << "this build pins no local CLI release (ZT_LOCAL_CLI_RELEASE)";
    // Declared before the application, as is the home directory below. Locals are destroyed in
    // reverse order, so the application object goes first, then its HOME, then the host that
    // serves it.
    ReleaseHost host(releases, ZT_LOCAL_RELEASE_PORT);
    ASSERT_TRUE(host.started()) << host.startError().toStdString();

    QTemporaryDir home(qEnvironmentVariable("ZT_SESSION_DIR") + QStringLiteral("/e2e-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    // Changes the environment of the whole test process, and precedes the certificate step and the
    // start so that both run with the new HOME.
    qputenv("HOME", home.path().toUtf8());
    ASSERT_TRUE(trustCaInWebEngine(qEnvironmentVariable("ZT_GATEWAY_CA"), &problem))
        << problem.toStdString();

    RealApp app(home.path());
    ASSERT_TRUE(app.start(&problem)) << problem.toStdString();
    QString user;
    // A fatal assertion inside a helper only returns from that helper; this wrapper also ends the
    // test, so later steps do not run without a signed-in user.
    ASSERT_NO_FATAL_FAILURE(signInThroughPortal(app, gateway, 5000, &user));
    const QString project = home.filePath(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    ASSERT_NO_FATAL_FAILURE(chooseProjectFolder(app, project));

    auto taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, QStringLiteral("列出项目里的文件")));
    auto install = waitFor(app, QStringLiteral("push button"), QStringLiteral("安装 Codex CLI"));
    // The message is evaluated only on failure. The comma operator takes the screenshot first and
    // then yields the dump as the text to print.
    ASSERT_TRUE(install) << (screenshot(QStringLiteral("install-missing")), dump(app));
    screenshot(QStringLiteral("install-offered"));

    ASSERT_TRUE(AtspiTree::press(*install));
    // The result is kept so that the screenshot is taken whether or not the words appeared. A
    // missed progress message fails the test but lets the installation be followed to its end.
    const bool progress = waitForWords(app, {QStringLiteral("正在下载并核验官方 Codex CLI…")});
    screenshot(QStringLiteral("installing"));
    EXPECT_TRUE(progress) << dump(app);

    // Built from pointer and length, so the constant need not end in a null character.
    const QString version = QString::fromUtf8(BuildSettings::cliVersion.data(),
                                              qsizetype(BuildSettings::cliVersion.size()));
    // Given a far longer limit than the other waits, since download, check and unpacking all lie
    // before this message.
    ASSERT_TRUE(waitForWords(
        app, {QStringLiteral("已安装 官方 Codex CLI ") + version + QStringLiteral("。")}, 240000))
        << (screenshot(QStringLiteral("install-failed")), dump(app));
    auto send = waitFor(app, QStringLiteral("push button"), QStringLiteral("发送"));
    screenshot(QStringLiteral("installed"));
    ASSERT_TRUE(send) << dump(app);
    // The send button must replace the install button, not merely appear beside it.
    EXPECT_FALSE(app.tree().find(QStringLiteral("push button"), QStringLiteral("安装 Codex CLI")));

    // The folder name joins version and target with a hyphen: version 1.2.3 and target abc would
    // give Releases/1.2.3-abc.
    const QString release =
        home.filePath(QStringLiteral(".local/share/Zorvel Tamsel Manager/Releases/") + version +
                      QLatin1Char('-') +
                      QString::fromUtf8(BuildSettings::cliTarget.data(),
                                        qsizetype(BuildSettings::cliTarget.size())));
    EXPECT_TRUE(QFileInfo(release + QStringLiteral("/bin/codex")).isExecutable());
    // Exactly one request shows that the local host served the install and that nothing was
    // fetched from it twice.
    EXPECT_EQ(host.requestedPaths().size(), 1);
    ASSERT_TRUE(app.quit()) << app.output().toStdString();
}
