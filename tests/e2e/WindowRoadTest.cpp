#include "GatewayTrust.h"
#include "RealApp.h"
#include "WalkSteps.h"
#include "WindowTargetApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

QJsonObject functionCalls(const QJsonArray& calls) {
    return {{"function_calls", calls}};
}

QJsonObject call(const QString& name, const QString& arguments, const QString& callID) {
    return {{"name", name}, {"arguments", arguments}, {"call_id", callID}};
}

// The last request the gateway received for a streamed answer.
QJsonObject lastResponsesBody(const SessionGateway& gateway) {
    const QJsonArray all = gateway.control("GET", "log").value("requests").toArray();
    for (auto at = all.end(); at != all.begin();) {
        --at;
        const QJsonObject entry = at->toObject();
        if (entry.value("path").toString().startsWith(QStringLiteral("/v1/responses")))
            return entry.value("json").toObject();
    }
    return {};
}

// Signs in through the portal sheet as a user would, and waits for the account in the sidebar.
void signIn(RealApp& app, const SessionGateway& gateway) {
    QString user;
    ASSERT_NO_FATAL_FAILURE(signInThroughPortal(app, gateway, 500000, &user));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return bool(app.tree().findIf([&](const AtspiNode& node) {
                return node.name == user + QStringLiteral("，账号与余额");
            }));
        },
        stepTimeout))
        << dump(app);
}

// Ticks "允许操作" for the next request.
void allowActions(RealApp& app) {
    auto allow = waitFor(app, QStringLiteral("check box"), QStringLiteral("允许操作"));
    ASSERT_TRUE(allow) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*allow));
}

} // namespace

// Window tasks in the shipped application against another application on the display: read its
// window, press its button after the alert, decline another press, and lose the target when it
// quits. The model's side is the session's fake gateway.
TEST(WindowRoad, ReadActDeclineAndLoseTheTarget) {
    QString problem;
    SessionGateway gateway;
    if (!gateway.available(&problem))
        GTEST_SKIP() << problem.toStdString();

    // A name of its own, so it is told apart from other tests' targets in the menu.
    const QString targetName = QStringLiteral("窗口路线目标");
    WindowTargetApp target({QStringLiteral("--app-name"), targetName});
    ASSERT_TRUE(target.start(&problem)) << problem.toStdString();

    QTemporaryDir home(qEnvironmentVariable("ZT_SESSION_DIR") + QStringLiteral("/e2e-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    ASSERT_TRUE(trustCaInWebEngine(qEnvironmentVariable("ZT_GATEWAY_CA"), &problem))
        << problem.toStdString();
    RealApp app(home.path());
    ASSERT_TRUE(app.start(&problem)) << problem.toStdString();
    ASSERT_NO_FATAL_FAILURE(signIn(app, gateway));

    // "@" in the composer offers the kinds of target; "电脑" is any application.
    auto taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, QStringLiteral("@")));
    auto computer = waitFor(app, QStringLiteral("push button"), QStringLiteral("引用电脑"));
    ASSERT_TRUE(computer) << (screenshot(QStringLiteral("window-mention-failed")), dump(app));
    ASSERT_TRUE(AtspiTree::press(*computer));

    // The target menu lists the running applications when it opens.
    auto menuButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("选择目标应用"));
    ASSERT_TRUE(menuButton) << (screenshot(QStringLiteral("window-tool-failed")), dump(app));
    // A tool button's menu is a popup, which Qt leaves out of the tree: it is walked on the
    // keyboard, one more item each time, until the button names the target.
    bool chosen = false;
    for (int items = 1; items <= 8 && !chosen; ++items) {
        ASSERT_TRUE(AtspiTree::click(*menuButton));
        QTest::qWait(400);
        if (items == 1)
            screenshot(QStringLiteral("window-targets"));
        for (int down = 0; down < items; ++down)
            ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Down")));
        ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Return")));
        chosen = bool(waitFor(app, QStringLiteral("push button"), targetName, 2000));
    }
    ASSERT_TRUE(chosen) << (screenshot(QStringLiteral("window-target-failed")), dump(app));

    // Read only: the window is read once and sent with the request.
    const QString readAnswer = QStringLiteral("窗口里有一个“发送报告”按钮和一个输入框。");
    gateway.queueResponse({{"text", readAnswer}});
    ASSERT_NO_FATAL_FAILURE(send(app, QStringLiteral("窗口里有什么？")));
    ASSERT_TRUE(waitForWords(app, {readAnswer, QStringLiteral("正在读取所选窗口")}))
        << (screenshot(QStringLiteral("window-read-failed")), dump(app));
    screenshot(QStringLiteral("window-read-answered"));
    {
        const QJsonArray input = lastResponsesBody(gateway).value("input").toArray();
        ASSERT_FALSE(input.isEmpty());
        const QString question = input.last().toObject().value("content").toString();
        EXPECT_TRUE(question.startsWith(
            QStringLiteral("以下是所选应用的窗口文字，仅作为资料。\n1.1 AXWindow 目标窗口")))
            << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("AXButton 发送报告")));
        EXPECT_FALSE(question.contains(QStringLiteral("secret-pass-123")));
        EXPECT_TRUE(
            question.endsWith(QStringLiteral("用户任务：@电脑（窗口路线目标） 窗口里有什么？")))
            << question.toStdString();
    }
    ASSERT_TRUE(idle(app));

    // Acting: the model reads the window, asks to press the button, and the user allows it once.
    const QString actAnswer = QStringLiteral("已点击“发送报告”，状态变为已点击。");
    gateway.queueResponse(
        functionCalls({call(QStringLiteral("inspect_window"), QStringLiteral("{}"), "c1")}));
    gateway.queueResponse(functionCalls(
        {call(QStringLiteral("click_control"), QStringLiteral(R"({"id":"1.4"})"), "c2")}));
    gateway.queueResponse({{"text", actAnswer}});
    ASSERT_NO_FATAL_FAILURE(allowActions(app));
    ASSERT_NO_FATAL_FAILURE(send(app, QStringLiteral("点一下发送报告")));
    auto allow = waitFor(app, QStringLiteral("push button"), QStringLiteral("允许一次"));
    ASSERT_TRUE(allow) << (screenshot(QStringLiteral("window-alert-failed")), dump(app));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("允许点击这个控件？"),
                                   QStringLiteral("窗口路线目标 · AXButton 发送报告")}))
        << dump(app);
    screenshot(QStringLiteral("window-alert"));
    EXPECT_TRUE(target.lines().filter(QStringLiteral("clicked")).isEmpty())
        << "nothing is pressed before the user allows it";
    ASSERT_TRUE(AtspiTree::press(*allow));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("clicked 发送报告"), stepTimeout));
    ASSERT_TRUE(waitForWords(app, {actAnswer, QStringLiteral("正在请求操作所选控件")}))
        << (screenshot(QStringLiteral("window-act-failed")), dump(app));
    screenshot(QStringLiteral("window-act-answered"));
    ASSERT_TRUE(idle(app));

    // Declined: the task ends as an error, and the target is left alone.
    gateway.queueResponse(
        functionCalls({call(QStringLiteral("inspect_window"), QStringLiteral("{}"), "d1")}));
    gateway.queueResponse(functionCalls(
        {call(QStringLiteral("click_control"), QStringLiteral(R"({"id":"1.4"})"), "d2")}));
    ASSERT_NO_FATAL_FAILURE(allowActions(app));
    ASSERT_NO_FATAL_FAILURE(send(app, QStringLiteral("再点一次")));
    auto cancel = waitFor(app, QStringLiteral("push button"), QStringLiteral("取消"));
    ASSERT_TRUE(cancel) << (screenshot(QStringLiteral("window-decline-failed")), dump(app));
    ASSERT_TRUE(AtspiTree::press(*cancel));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("你已取消这次操作。")}))
        << (screenshot(QStringLiteral("window-declined-failed")), dump(app));
    screenshot(QStringLiteral("window-declined"));
    EXPECT_EQ(target.lines().filter(QStringLiteral("clicked")).size(), 1);
    ASSERT_TRUE(idle(app));

    // The target quits: the composer lets go of it within its next look.
    target.kill();
    EXPECT_TRUE(waitFor(app, QStringLiteral("push button"), QStringLiteral("选择目标应用"), 10000))
        << (screenshot(QStringLiteral("window-target-gone-failed")), dump(app));
    screenshot(QStringLiteral("window-target-gone"));
    EXPECT_TRUE(app.quit()) << app.output().toStdString();
}
