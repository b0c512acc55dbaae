#include "GatewayTrust.h"
#include "RealApp.h"
#include "WalkSteps.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <iostream>

// The main road in the shipped application, driven through the accessibility bus as a user
// would walk it, against the session's fake gateway and the pinned Codex CLI.
TEST(MainRoad, SignInProjectTaskAndRestart) {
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

    QString user;
    ASSERT_NO_FATAL_FAILURE(signInThroughPortal(app, gateway, 123456, &user));

    // The account name and balance in the sidebar.
    const QString accountRow = user + QStringLiteral("，账号与余额");
    const QString balance = QStringLiteral("余额 ¥1,234.56");
    ASSERT_TRUE(showsAccount(app, accountRow, balance))
        << (screenshot(QStringLiteral("account-failed")), dump(app));
    screenshot(QStringLiteral("account"));

    // Choosing the project folder, one file already in it, through the folder panel.
    const QString project = home.filePath(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project));
    {
        QFile readme(project + QStringLiteral("/README.md"));
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("# 示例项目\n");
    }
    ASSERT_NO_FATAL_FAILURE(chooseProjectFolder(app, project));

    // A project task: the model asks for one command that makes a file and changes the one that
    // was there, then answers.
    gateway.queueResponse(
        {{"function_calls",
          QJsonArray{QJsonObject{
              {"name", "exec_command"},
              {"arguments",
               R"({"cmd":"printf 新内容 > made.txt && printf '更多\\n' >> README.md"})"},
              {"call_id", "call_e2e"}}}}});
    const QString answer = QStringLiteral("已新建 made.txt，并补充了 README.md。");
    gateway.queueResponse({{"text", answer}});
    auto taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, QStringLiteral("新建 made.txt，并补充 README.md")));
    auto sendButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("发送"));
    ASSERT_TRUE(sendButton) << (screenshot(QStringLiteral("task-typed-failed")), dump(app));
    screenshot(QStringLiteral("task-typed"));
    ASSERT_TRUE(AtspiTree::press(*sendButton));
    ASSERT_TRUE(waitForWords(app, {answer}, 180000))
        << (screenshot(QStringLiteral("task-failed")), dump(app));
    screenshot(QStringLiteral("task-answered"));
    EXPECT_TRUE(waitForWords(app, {QStringLiteral("命令执行结束")})) << dump(app);
    {
        QFile made(project + QStringLiteral("/made.txt"));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(made.readAll()), QStringLiteral("新内容"));
    }

    // The project's versions in the artifact store: the new file after the task, the changed
    // one before and after it.
    const QDir history(
        home.filePath(QStringLiteral(".local/share/Zorvel Tamsel Manager/ArtifactHistory")));
    const QStringList workspaces = history.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(workspaces.size(), 1) << workspaces.join(QLatin1Char(' ')).toStdString();
    // The scan after the task runs once the agent has ended, so the answer can show first.
    QByteArray manifest;
    for (int waited = 0; waited < 20000 && !manifest.contains("任务后"); waited += 200) {
        QFile index(history.filePath(workspaces.first() + QStringLiteral("/index.json")));
        if (index.open(QIODevice::ReadOnly))
            manifest = index.readAll();
        if (!manifest.contains("任务后"))
            QTest::qWait(200);
    }
    std::cout << "artifact index: " << manifest.toStdString() << std::endl;
    EXPECT_TRUE(manifest.contains("made.txt"));
    EXPECT_TRUE(manifest.contains("README.md"));
    EXPECT_TRUE(manifest.contains("任务前"));
    EXPECT_TRUE(manifest.contains("任务后"));

    // The composer's native button: the CLI's own interface in the sheet, branching from the
    // task's agent session; what is typed reaches the CLI, and closing ends its process group.
    ASSERT_TRUE(idle(app));
    auto nativeButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("原生 / @"));
    ASSERT_TRUE(nativeButton) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*nativeButton));
    std::optional<AtspiNode> terminal;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            terminal = app.tree().findIf([](const AtspiNode& node) {
                return node.role == QLatin1String("terminal") &&
                       node.text.contains(QStringLiteral("\u203a "));
            });
            return bool(terminal);
        },
        stepTimeout))
        << (screenshot(QStringLiteral("native-failed")), dump(app));
    EXPECT_TRUE(waitForWords(app, {QStringLiteral("当前对话的原生分支  ·  project")})) << dump(app);
    const auto cli = childProcess(app.pid(), "codex");
    ASSERT_TRUE(cli) << "no CLI under the application";
    ASSERT_TRUE(AtspiTree::type(*terminal, QStringLiteral("typed into the native session")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            terminal = app.tree().findIf(
                [](const AtspiNode& node) { return node.role == QLatin1String("terminal"); });
            return terminal &&
                   terminal->text.contains(QStringLiteral("\u203a typed into the native session"));
        },
        stepTimeout))
        << (screenshot(QStringLiteral("native-typing-failed")), dump(app));
    screenshot(QStringLiteral("native-session"));
    auto endButton = app.tree().find(QStringLiteral("push button"), QStringLiteral("结束并返回"));
    ASSERT_TRUE(endButton) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*endButton));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !app.tree().findIf(
                [](const AtspiNode& node) { return node.role == QLatin1String("terminal"); });
        },
        stepTimeout))
        << dump(app);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !groupLives(cli->second); }, 10000))
        << "the CLI's process group outlived the sheet";
    screenshot(QStringLiteral("native-closed"));

    // A quick question to the model itself, its answer arriving piece by piece. The mode switch
    // answers once the task's turn has wholly ended.
    ASSERT_TRUE(idle(app));
    // A segment of the mode switch: a check box to the bus.
    auto quickSegment = app.tree().find(QStringLiteral("check box"), QStringLiteral("轻量问答"));
    ASSERT_TRUE(quickSegment) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*quickSegment));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("直接问模型")}))
        << (screenshot(QStringLiteral("quick-mode-failed")), dump(app));
    const QStringList pieces{QStringLiteral("轻量问答的回答："), QStringLiteral("先到的一段，"),
                             QStringLiteral("后到的一段。")};
    const QString quickAnswer = pieces.join(QString());
    // Slow enough that a read of the accessibility tree falls between two pieces even on a busy
    // machine.
    gateway.queueResponse(
        {{"output", QJsonArray{QJsonObject{{"type", "message"},
                                           {"text", quickAnswer},
                                           {"deltas", QJsonArray::fromStringList(pieces)}}}},
         {"event_delay_ms", 1500}});
    taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, QStringLiteral("用一句话介绍这个项目")));
    sendButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("发送"));
    ASSERT_TRUE(sendButton) << (screenshot(QStringLiteral("question-typed-failed")), dump(app));
    screenshot(QStringLiteral("question-typed"));
    ASSERT_TRUE(AtspiTree::press(*sendButton));
    // Part of the answer shows while the rest is still on its way.
    const bool partial = QTest::qWaitFor(
        [&] {
            const QString all = app.tree().words().join(QLatin1Char('\n'));
            return all.contains(pieces.first()) && !all.contains(quickAnswer);
        },
        stepTimeout);
    screenshot(QStringLiteral("question-streaming"));
    EXPECT_TRUE(partial) << dump(app);
    ASSERT_TRUE(waitForWords(app, {quickAnswer}))
        << (screenshot(QStringLiteral("question-failed")), dump(app));
    screenshot(QStringLiteral("question-answered"));

    // Quitting through the menu writes both conversations to the account's history file.
    ASSERT_TRUE(app.quit()) << app.output().toStdString();
    {
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex());
        QFile saved(
            home.filePath(QStringLiteral(".local/share/Zorvel Tamsel Manager/ChatHistory/") + name +
                          QStringLiteral(".json")));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << saved.fileName().toStdString();
        const QByteArray threads = saved.readAll();
        EXPECT_TRUE(threads.contains(answer.toUtf8()));
        EXPECT_TRUE(threads.contains(quickAnswer.toUtf8()));
        EXPECT_TRUE(threads.contains("\"session\""));
    }

    // Starting again in the same HOME: the portal still knows the user, and the conversations
    // come back from the history file.
    RealApp again(home.path());
    ASSERT_TRUE(again.start(&problem)) << problem.toStdString();
    ASSERT_TRUE(showsAccount(again, accountRow, balance))
        << (screenshot(QStringLiteral("restarted-failed")), dump(again));
    const QString taskTitle = QStringLiteral("新建 made.txt，并补充 README.md");
    std::optional<AtspiNode> restored;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            restored = again.tree().findIf(
                [&](const AtspiNode& node) { return node.name.startsWith(taskTitle); });
            return bool(restored);
        },
        stepTimeout))
        << (screenshot(QStringLiteral("restarted-failed")), dump(again));
    screenshot(QStringLiteral("restarted"));
    ASSERT_TRUE(AtspiTree::press(*restored));
    EXPECT_TRUE(waitForWords(again, {answer, QStringLiteral("命令执行结束")}))
        << (screenshot(QStringLiteral("restored-failed")), dump(again));
    screenshot(QStringLiteral("restored"));
}
