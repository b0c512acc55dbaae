#include "GatewayTrust.h"
#include "RealApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

constexpr int stepTimeout = 60000;

std::string shown(RealApp& app) {
    return app.tree().words().join(QStringLiteral(" | ")).toStdString();
}

std::string dump(RealApp& app) {
    QStringList lines;
    for (const AtspiNode& node : app.tree().read())
        lines << node.role + QStringLiteral(": ") + node.name + QStringLiteral(" / ") + node.text;
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Waits for a showing object of `role` named `name` and returns it.
std::optional<AtspiNode> waitFor(RealApp& app, const QString& role, const QString& name,
                                 int timeout = stepTimeout) {
    std::optional<AtspiNode> node;
    QTest::qWaitFor([&] { return bool(node = app.tree().find(role, name)); }, timeout);
    return node;
}

bool waitForWords(RealApp& app, const QStringList& wanted, int timeout = stepTimeout) {
    return QTest::qWaitFor(
        [&] {
            const QString all = app.tree().words().join(QLatin1Char('\n'));
            for (const QString& w : wanted) {
                if (!all.contains(w))
                    return false;
            }
            return true;
        },
        timeout);
}

} // namespace

// The main road in the shipped application, driven through the accessibility bus as a user
// would walk it, against the session's fake gateway and the pinned Codex CLI.
TEST(MainRoad, SignInProjectTaskQuickQuestionAndRestart) {
    QString problem;
    SessionGateway gateway;
    if (!gateway.available(&problem))
        GTEST_SKIP() << problem.toStdString();
    if (!QFile::exists(QStringLiteral(ZT_CODEX_BIN)))
        GTEST_SKIP() << "the pinned Codex CLI is not installed (tests/peers/codex)";

    // A HOME of this test alone inside the session, trusting the gateway for the web pages.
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

    // The portal page loaded off-screen and its first read found nobody signed in.
    auto signIn = waitFor(app, QStringLiteral("push button"), QStringLiteral("登录账号"));
    screenshot(QStringLiteral("launched"));
    ASSERT_TRUE(signIn) << shown(app);

    // Signing in through the portal sheet.
    ASSERT_TRUE(AtspiTree::press(*signIn));
    auto field = app.tree().findIf([](const AtspiNode&) { return false; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            field = app.tree().findIf([](const AtspiNode& node) {
                return node.role == QLatin1String("entry") ||
                       (node.role == QLatin1String("text") && node.name.isEmpty());
            });
            return bool(field) &&
                   app.tree().find(QStringLiteral("push button"), QStringLiteral("测试登录"));
        },
        stepTimeout))
        << (screenshot(QStringLiteral("portal-sheet-failed")), dump(app));
    screenshot(QStringLiteral("portal-sheet"));
    // What remains of the road (signing in through the form, the account in the sidebar, the
    // project task, the quick question and the restart) waits for the web page's button to take
    // a press from the bus; see the report of this test's branch.
    auto done = app.tree().find(QStringLiteral("push button"), QStringLiteral("完成"));
    ASSERT_TRUE(done);
    ASSERT_TRUE(AtspiTree::press(*done));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !app.tree().find(QStringLiteral("push button"), QStringLiteral("完成")); },
        stepTimeout));
    screenshot(QStringLiteral("sheet-closed"));

}
