#include "GatewayTrust.h"
#include "ManageSteps.h"
#include "RealApp.h"
#include "WalkSteps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// After a project task that changes a workbook and makes a CSV file, the artifacts panel lists
// both, shows the workbook as LibreOffice draws it, compares its versions from before and after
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

    // LibreOffice, kept to the tests' limits, where this build looks for it first.
    WalkPlaces places;
    ASSERT_TRUE(places.ready(&problem)) << problem.toStdString();

    RealApp app(home.path());
    ASSERT_TRUE(app.start(&problem)) << problem.toStdString();
    QString user;
    ASSERT_NO_FATAL_FAILURE(signInThroughPortal(app, gateway, 5000, &user));
    ASSERT_TRUE(waitForWords(app, {user + QStringLiteral("，账号与余额")})) << dump(app);
    ASSERT_NO_FATAL_FAILURE(chooseProjectFolder(app, project));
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
    ASSERT_NO_FATAL_FAILURE(send(app, QStringLiteral("把华东销量改为 200，并写一份汇总")));
    ASSERT_TRUE(waitForWords(app, {answer}, 180000))
        << (screenshot(QStringLiteral("task-failed")), dump(app));
    // The turn has wholly ended (its scan after the task included) once "停止" is gone.
    ASSERT_TRUE(idle(app));
    screenshot(QStringLiteral("task-answered"));

    // The panel lists the files the agent made and changed.
    ASSERT_NO_FATAL_FAILURE(
        openArtifacts(app, {QStringLiteral("sales.xlsx"), QStringLiteral("summary.csv")}));

    // The workbook as LibreOffice draws it.
    ASSERT_NO_FATAL_FAILURE(selectArtifact(app, QStringLiteral("sales.xlsx")));
    ASSERT_NO_FATAL_FAILURE(waitForDrawnPreview(app, home.path(),
                                                project + QStringLiteral("/sales.xlsx"),
                                                {QStringLiteral("华东"), QStringLiteral("200")}));
    QTest::qWait(1000);
    screenshot(QStringLiteral("workbook-drawn"));

    // Its history: the version after the task picked, the one before it chosen to compare.
    ASSERT_NO_FATAL_FAILURE(showSection(app, QStringLiteral("版本历史")));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral(" · 任务后")})) << dump(app);
    ASSERT_NO_FATAL_FAILURE(choose(app, QStringLiteral("对比版本"), QStringLiteral(" · 任务前")));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("1 处单元格或工作表变化"), QStringLiteral("100"),
                                   QStringLiteral("200")}))
        << (screenshot(QStringLiteral("comparison-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("comparison"));

    // The workbook in its editor: a cell changed and saved through the helper.
    ASSERT_NO_FATAL_FAILURE(showSection(app, QStringLiteral("编辑工作簿")));
    ASSERT_NO_FATAL_FAILURE(
        editCell(app, QStringLiteral("B2"), QStringLiteral("200"), QStringLiteral("360")));
    QTest::qWait(500);
    screenshot(QStringLiteral("workbook-editor"));

    // The chart form over a range made with the range button.
    ASSERT_NO_FATAL_FAILURE(selectRange(app, QStringLiteral("A1"), QStringLiteral("B2")));
    ASSERT_NO_FATAL_FAILURE(openChartForm(app, QStringLiteral("A1:B2")));
    QTest::qWait(500);
    screenshot(QStringLiteral("chart-form"));
    auto cancel = waitFor(app, QStringLiteral("push button"), QStringLiteral("取消"));
    ASSERT_TRUE(cancel && AtspiTree::press(*cancel)) << dump(app);
    ASSERT_TRUE(waitGone(app, QStringLiteral("text"), QStringLiteral("数据范围"))) << dump(app);

    // The edit is in the version history.
    ASSERT_NO_FATAL_FAILURE(showSection(app, QStringLiteral("版本历史")));
    // The version picker lists the edit.
    auto picked = picker(app, QStringLiteral("预览版本"));
    ASSERT_TRUE(picked) << dump(app);
    ASSERT_TRUE(AtspiTree::click(*picked));
    // What the edit replaced is already kept as the version after the task, so no "编辑前" of
    // the same bytes is added.
    ASSERT_TRUE(waitForWords(app, {QStringLiteral(" · 编辑单元格")}))
        << (screenshot(QStringLiteral("history-after-edit-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("history-after-edit"));
    ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Escape")));
}
