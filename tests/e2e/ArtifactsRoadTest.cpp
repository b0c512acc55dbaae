#include "GatewayTrust.h"
#include "RealApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>

namespace {

constexpr int stepTimeout = 60000;

std::string dump(RealApp& app) {
    QStringList lines;
    for (const AtspiNode& node : app.tree().read())
        lines << node.role + QStringLiteral(": ") + node.name + QStringLiteral(" / ") + node.text;
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::optional<AtspiNode> waitFor(RealApp& app, const QString& role, const QString& name,
                                 int timeout = stepTimeout) {
    std::optional<AtspiNode> node;
    (void)QTest::qWaitFor([&] { return bool(node = app.tree().find(role, name)); }, timeout);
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

// A workbook with a header row and one figure, written by openpyxl as a user's tool would.
bool makeWorkbook(const QString& path) {
    const QString script = QStringLiteral("import openpyxl,sys\n"
                                          "wb=openpyxl.Workbook(); ws=wb.active; ws.title='销售'\n"
                                          "ws.append(['地区','销量']); ws.append(['华东',100])\n"
                                          "wb.save(sys.argv[1])\n");
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), script, path}) == 0;
}

// Signs the session's test user in through the portal sheet.
::testing::AssertionResult signIn(RealApp& app, SessionGateway& gateway) {
    auto signInButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("登录账号"));
    if (!signInButton || !AtspiTree::press(*signInButton))
        return ::testing::AssertionFailure() << "no sign-in button\n" << dump(app);
    std::optional<AtspiNode> field;
    if (!QTest::qWaitFor(
            [&] {
                field = app.tree().findIf([](const AtspiNode& node) {
                    return node.role == QLatin1String("entry") ||
                           (node.role == QLatin1String("text") && node.name.isEmpty());
                });
                return bool(field) &&
                       app.tree().find(QStringLiteral("push button"), QStringLiteral("测试登录"));
            },
            stepTimeout))
        return ::testing::AssertionFailure() << "no portal form\n" << dump(app);
    const QString user = field->text.trimmed();
    gateway.control("POST", "account", {{"user", user}, {"balance_cny_minor", 5000}});
    auto pageButton = app.tree().find(QStringLiteral("push button"), QStringLiteral("测试登录"));
    if (!pageButton || !AtspiTree::click(*pageButton) ||
        !waitForWords(app, {QStringLiteral("已登录：") + user}))
        return ::testing::AssertionFailure() << "not signed in\n" << dump(app);
    auto done = app.tree().find(QStringLiteral("push button"), QStringLiteral("完成"));
    if (!done || !AtspiTree::press(*done) ||
        !QTest::qWaitFor(
            [&] { return !app.tree().find(QStringLiteral("push button"), QStringLiteral("完成")); },
            stepTimeout))
        return ::testing::AssertionFailure() << "the portal sheet stayed\n" << dump(app);
    if (!waitForWords(app, {user + QStringLiteral("，账号与余额")}))
        return ::testing::AssertionFailure() << "no account in the sidebar\n" << dump(app);
    return ::testing::AssertionSuccess();
}

// Chooses `project` in the folder panel.
::testing::AssertionResult chooseProject(RealApp& app, const QString& project) {
    auto folderButton =
        waitFor(app, QStringLiteral("push button"), QStringLiteral("选择项目文件夹"));
    if (!folderButton || !AtspiTree::press(*folderButton))
        return ::testing::AssertionFailure() << "no folder button\n" << dump(app);
    std::optional<AtspiNode> pathField, accept;
    if (!QTest::qWaitFor(
            [&] {
                bool inPanel = false;
                pathField.reset();
                accept.reset();
                for (const AtspiNode& node : app.tree().read()) {
                    if (node.role == QLatin1String("file chooser") ||
                        node.role == QLatin1String("dialog"))
                        inPanel = true;
                    if (!inPanel)
                        continue;
                    if (node.role == QLatin1String("text") && AtspiTree::editable(node))
                        pathField = node;
                    if (!accept && node.role == QLatin1String("push button") &&
                        node.name == QStringLiteral("选择项目"))
                        accept = node;
                }
                return pathField && accept;
            },
            stepTimeout))
        return ::testing::AssertionFailure() << "no folder panel\n" << dump(app);
    if (!AtspiTree::setText(*pathField, project) || !AtspiTree::press(*accept) ||
        !waitFor(app, QStringLiteral("push button"), QDir(project).dirName()))
        return ::testing::AssertionFailure() << "the folder was not taken\n" << dump(app);
    return ::testing::AssertionSuccess();
}

} // namespace

// After a project task that changes a workbook and makes a CSV file, the artifacts panel lists
// both, shows the workbook's first page as a table, compares its versions from before and after
// the task cell by cell, and edits a cell of it whose save lands in the version history, with the
// real workbook helper.
TEST(ArtifactsRoad, PanelAfterAProjectTaskPreviewsComparesAndEditsTheWorkbook) {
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
    const QString project = home.filePath(QStringLiteral("sales"));
    ASSERT_TRUE(QDir().mkpath(project));
    ASSERT_TRUE(makeWorkbook(project + QStringLiteral("/sales.xlsx")));

    RealApp app(home.path());
    ASSERT_TRUE(app.start(&problem)) << problem.toStdString();
    ASSERT_TRUE(signIn(app, gateway));
    ASSERT_TRUE(chooseProject(app, project));
    screenshot(QStringLiteral("project"));

    // The task: one command that changes the workbook's figure and writes a summary beside it.
    const QString command = QStringLiteral(
        "/usr/bin/python3 -c \"import openpyxl; wb=openpyxl.load_workbook('sales.xlsx'); "
        "wb.active['B2']=200; wb.save('sales.xlsx')\" && printf '地区,销量\\n华东,200\\n' > "
        "summary.csv");
    gateway.queueResponse(
        {{"function_calls",
          QJsonArray{QJsonObject{
              {"name", "exec_command"},
              {"arguments", QString::fromUtf8(QJsonDocument(QJsonObject{{"cmd", command}})
                                                  .toJson(QJsonDocument::Compact))},
              {"call_id", "call_sales"}}}}});
    const QString answer = QStringLiteral("已把华东销量改为 200，并写了 summary.csv。");
    gateway.queueResponse({{"text", answer}});
    auto taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, QStringLiteral("把华东销量改为 200，并写一份汇总")));
    auto sendButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("发送"));
    ASSERT_TRUE(sendButton) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*sendButton));
    ASSERT_TRUE(waitForWords(app, {answer}, 180000))
        << (screenshot(QStringLiteral("task-failed")), dump(app));
    // The turn has wholly ended (its scan after the task included) once "停止" is gone.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !app.tree().find(QStringLiteral("push button"), QStringLiteral("停止")); },
        stepTimeout));
    screenshot(QStringLiteral("task-answered"));

    // The panel lists the files the agent made and changed.
    auto artifacts = waitFor(app, QStringLiteral("push button"), QStringLiteral("成果"));
    ASSERT_TRUE(artifacts) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*artifacts));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("项目成果"), QStringLiteral("sales.xlsx"),
                                   QStringLiteral("summary.csv")}))
        << (screenshot(QStringLiteral("panel-failed")), dump(app));

    // The workbook's first page as a table, read by the helper.
    std::optional<AtspiNode> row;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = app.tree().findIf([](const AtspiNode& node) {
                return node.role == QLatin1String("list item") &&
                       node.name == QStringLiteral("sales.xlsx");
            });
            return bool(row);
        },
        stepTimeout))
        << dump(app);
    ASSERT_TRUE(AtspiTree::click(*row));
    ASSERT_TRUE(waitFor(app, QStringLiteral("table"), QStringLiteral("工作表预览")))
        << (screenshot(QStringLiteral("workbook-failed")), dump(app));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("华东"), QStringLiteral("200")}))
        << (screenshot(QStringLiteral("workbook-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("workbook-table"));

    // Its history: the version after the task picked, the one before it chosen to compare.
    auto historySegment = waitFor(app, QString(), QStringLiteral("版本历史"));
    ASSERT_TRUE(historySegment) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*historySegment));
    // A combo box reads out its current choice; the picker is the one after its label.
    std::optional<AtspiNode> earlier;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bool labelled = false;
            earlier.reset();
            for (const AtspiNode& node : app.tree().read()) {
                if (node.role == QLatin1String("label") && node.name == QStringLiteral("对比版本"))
                    labelled = true;
                else if (labelled && node.role == QLatin1String("combo box")) {
                    earlier = node;
                    break;
                }
            }
            return bool(earlier);
        },
        stepTimeout))
        << (screenshot(QStringLiteral("history-failed")), dump(app));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral(" · 任务后")})) << dump(app);
    ASSERT_TRUE(AtspiTree::click(*earlier));
    QTest::qWait(500);
    ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Down")));
    ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Return")));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("1 处单元格或工作表变化"), QStringLiteral("100"),
                                   QStringLiteral("200")}))
        << (screenshot(QStringLiteral("comparison-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("comparison"));
    EXPECT_TRUE(waitForWords(app, {QStringLiteral(" · 任务前")})) << dump(app);

    // The workbook in its editor: a cell changed and saved through the helper.
    auto editSegment = waitFor(app, QString(), QStringLiteral("编辑工作簿"));
    ASSERT_TRUE(editSegment) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*editSegment));
    auto figure = waitFor(app, QStringLiteral("table cell"), QStringLiteral("B2"));
    ASSERT_TRUE(figure) << (screenshot(QStringLiteral("editor-failed")), dump(app));
    ASSERT_TRUE(AtspiTree::click(*figure));
    std::optional<AtspiNode> content;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            content = app.tree().find(QStringLiteral("text"), QStringLiteral("单元格内容"));
            return content && content->text == QStringLiteral("200");
        },
        stepTimeout))
        << (screenshot(QStringLiteral("editor-failed")), dump(app));
    ASSERT_TRUE(AtspiTree::setText(*content, QStringLiteral("360")));
    auto saveCell = waitFor(app, QStringLiteral("push button"), QStringLiteral("保存单元格"));
    ASSERT_TRUE(saveCell) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*saveCell));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("版本已保留 · ")}))
        << (screenshot(QStringLiteral("save-failed")), dump(app));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto cell = app.tree().find(QStringLiteral("table cell"), QStringLiteral("B2"));
            return cell && cell->description == QStringLiteral("360");
        },
        stepTimeout))
        << dump(app);
    QTest::qWait(500);
    screenshot(QStringLiteral("workbook-editor"));

    // The chart form over a range made with the range button.
    auto corner = waitFor(app, QStringLiteral("table cell"), QStringLiteral("A1"));
    ASSERT_TRUE(corner && AtspiTree::click(*corner)) << dump(app);
    auto rangeStart = waitFor(app, QStringLiteral("push button"), QStringLiteral("设为范围起点"));
    ASSERT_TRUE(rangeStart && AtspiTree::press(*rangeStart)) << dump(app);
    figure = waitFor(app, QStringLiteral("table cell"), QStringLiteral("B2"));
    ASSERT_TRUE(figure && AtspiTree::click(*figure)) << dump(app);
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("A1:B2")})) << dump(app);
    auto chartButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("插入图表"));
    ASSERT_TRUE(chartButton && AtspiTree::press(*chartButton)) << dump(app);
    std::optional<AtspiNode> rangeField;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rangeField = app.tree().find(QStringLiteral("text"), QStringLiteral("数据范围"));
            return rangeField && rangeField->text == QStringLiteral("A1:B2");
        },
        stepTimeout))
        << (screenshot(QStringLiteral("chart-form-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("chart-form"));
    auto cancel = waitFor(app, QStringLiteral("push button"), QStringLiteral("取消"));
    ASSERT_TRUE(cancel && AtspiTree::press(*cancel)) << dump(app);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !app.tree().find(QStringLiteral("text"), QStringLiteral("数据范围")); },
        stepTimeout))
        << dump(app);

    // The edit is in the version history.
    historySegment = waitFor(app, QString(), QStringLiteral("版本历史"));
    ASSERT_TRUE(historySegment && AtspiTree::press(*historySegment)) << dump(app);
    // The version picker lists the edit.
    // The first of the two pickers is the version previewed.
    std::optional<AtspiNode> picked;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            picked = app.tree().findIf([](const AtspiNode& node) {
                return node.role == QLatin1String("combo box") &&
                       node.name.contains(QStringLiteral(" · "));
            });
            return bool(picked);
        },
        stepTimeout))
        << dump(app);
    ASSERT_TRUE(AtspiTree::click(*picked));
    // What the edit replaced is already kept as the version after the task, so no "编辑前" of
    // the same bytes is added.
    ASSERT_TRUE(waitForWords(app, {QStringLiteral(" · 编辑单元格")}))
        << (screenshot(QStringLiteral("history-after-edit-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("history-after-edit"));
    ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Escape")));
}
