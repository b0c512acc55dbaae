#include "BuildSettings.h"
#include "GatewayTrust.h"
#include "ManageSteps.h"
#include "RealApp.h"
#include "ReleaseHost.h"
#include "WalkSteps.h"
#include "WindowTargetApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QJsonObject functionCall(const QString& name, const QString& arguments, const QString& callID) {
    return {
        {"function_calls",
         QJsonArray{QJsonObject{{"name", name}, {"arguments", arguments}, {"call_id", callID}}}}};
}

// LibreOffice reading the first sheet of a copy of a workbook, one line of CSV a row. It starts
// at once and runs headless, with a profile of its own, while the walk goes on, through
// tests/support/bounded-soffice (a time limit, one retry, at most two at once).
class OfficeSheet {
public:
    explicit OfficeSheet(const QString& workbook)
        : m_folder(qEnvironmentVariable("ZT_SESSION_DIR") + QStringLiteral("/office-XXXXXX")) {
        const QString copy = m_folder.filePath(QStringLiteral("book.xlsx"));
        if (!m_folder.isValid() || !QFile::copy(workbook, copy))
            return;
        m_office.setProcessChannelMode(QProcess::MergedChannels);
        m_office.start(
            QStringLiteral(ZT_BOUNDED_SOFFICE),
            {QStringLiteral("--headless"), QStringLiteral("--norestore"),
             QStringLiteral("-env:UserInstallation=file://") +
                 m_folder.filePath(QStringLiteral("profile")),
             QStringLiteral("--convert-to"),
             QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true"),
             QStringLiteral("--outdir"), m_folder.path(), copy});
        m_office.closeWriteChannel();
        m_started = true;
    }
    ~OfficeSheet() {
        if (m_office.state() != QProcess::NotRunning) {
            m_office.kill();
            m_office.waitForFinished();
        }
    }

    // Waits for LibreOffice; `lines` gets the sheet. Empty when it was read, else why not.
    QString finish(QStringList* lines) {
        if (!m_started)
            return QStringLiteral("no copy of the workbook for LibreOffice");
        // The walk's own waits run the event loop, so LibreOffice may have finished (and Qt
        // noticed) already; waitForFinished then answers false.
        const bool finished =
            m_office.state() == QProcess::NotRunning || m_office.waitForFinished(300000);
        if (!finished || m_office.exitStatus() != QProcess::NormalExit || m_office.exitCode() != 0)
            return QStringLiteral("LibreOffice did not convert the workbook: ") +
                   m_office.errorString() + QLatin1Char(' ') +
                   QString::fromUtf8(m_office.readAll());
        QFile csv(m_folder.filePath(QStringLiteral("book.csv")));
        if (!csv.open(QIODevice::ReadOnly))
            return QStringLiteral("LibreOffice wrote no CSV: ") +
                   QString::fromUtf8(m_office.readAll());
        *lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& line : *lines)
            line = line.trimmed();
        return {};
    }

private:
    QTemporaryDir m_folder;
    QProcess m_office;
    bool m_started = false;
};

// Today as the application writes a version's date: the session's locale, which this process
// shares with it.
QString shownToday() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

// The permission bits of `path`, or -1 when it cannot be read.
int modeOf(const QString& path) {
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// The modification time of `path` in nanoseconds, or -1.
qint64 modifiedAt(const QString& path) {
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The whole road in the shipped application, one HOME from first start to a second one: a user
// with no Codex CLI signs in, installs the pinned CLI from the primary button, imports the model
// into the CLI's profile and opens the CLI in a terminal from the management pages, runs a
// project task with it, types into the CLI's own interface, looks at the task's files and their
// versions, edits the workbook and adds a chart to it in the editor and compares the versions
// around the edit, lets the model press a button of another application once, imports the gateway
// into a desktop application's configuration, and finds all of it again after quitting and
// starting anew.
TEST(WholeRoad, FromNoCLIToARestartThatKeepsEverything) {
    QString problem;
    SessionGateway gateway;
    if (!gateway.available(&problem))
        GTEST_SKIP() << problem.toStdString();
    const QString releases = QStringLiteral(ZT_LOCAL_RELEASE_DIR);
    if (releases.isEmpty())
        GTEST_SKIP() << "this build pins no local CLI release (ZT_LOCAL_CLI_RELEASE)";
    ReleaseHost host(releases, ZT_LOCAL_RELEASE_PORT);
    ASSERT_TRUE(host.started()) << host.startError().toStdString();
    // The terminal a launch finds first, and a desktop application, in this build's own places.
    WalkPlaces places;
    if (!places.ready(&problem))
        GTEST_SKIP() << problem.toStdString();

    // A name of its own, so it is told apart from other tests' targets in the menu.
    const QString targetName = QStringLiteral("整条路线目标");
    WindowTargetApp target({QStringLiteral("--app-name"), targetName});
    ASSERT_TRUE(target.start(&problem)) << problem.toStdString();

    // A HOME without any Codex CLI, trusting the gateway for the web pages; the project already
    // holds a note and a workbook of the user's.
    QTemporaryDir home(qEnvironmentVariable("ZT_SESSION_DIR") + QStringLiteral("/e2e-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    ASSERT_TRUE(trustCaInWebEngine(qEnvironmentVariable("ZT_GATEWAY_CA"), &problem))
        << problem.toStdString();
    const QString project = home.filePath(QStringLiteral("sales"));
    ASSERT_TRUE(QDir().mkpath(project));
    {
        QFile readme(project + QStringLiteral("/README.md"));
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("# 销售数据\n");
    }
    const QString workbook = project + QStringLiteral("/sales.xlsx");
    ASSERT_TRUE(makeWorkbook(workbook));

    RealApp app(home.path());
    // The user's own OpenAI settings, which must not reach a CLI the application opens.
    const QStringList ownSettings = {QStringLiteral("OPENAI_API_KEY"),
                                     QStringLiteral("CODEX_API_KEY"),
                                     QStringLiteral("OPENAI_BASE_URL")};
    for (const QString& name : ownSettings)
        app.setVariable(name, QStringLiteral("users-own-") + name.toLower());
    ASSERT_TRUE(app.start(&problem)) << problem.toStdString();

    // Signing in through the portal sheet.
    QString user;
    ASSERT_NO_FATAL_FAILURE(signInThroughPortal(app, gateway, 123456, &user));
    const QString accountRow = user + QStringLiteral("，账号与余额");
    const QString balance = QStringLiteral("余额 ¥1,234.56");
    ASSERT_TRUE(showsAccount(app, accountRow, balance))
        << (screenshot(QStringLiteral("account-failed")), dump(app));
    screenshot(QStringLiteral("account"));
    ASSERT_NO_FATAL_FAILURE(chooseProjectFolder(app, project));

    // No CLI: the primary button installs the pinned one from the release host.
    const QString request = QStringLiteral("把华东销量改为 200，并写一份汇总");
    auto taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, request));
    auto install = waitFor(app, QStringLiteral("push button"), QStringLiteral("安装 Codex CLI"));
    ASSERT_TRUE(install) << (screenshot(QStringLiteral("install-missing")), dump(app));
    screenshot(QStringLiteral("install-offered"));
    ASSERT_TRUE(AtspiTree::press(*install));
    const QString version = QString::fromUtf8(BuildSettings::cliVersion.data(),
                                              qsizetype(BuildSettings::cliVersion.size()));
    ASSERT_TRUE(waitForWords(
        app, {QStringLiteral("已安装 官方 Codex CLI ") + version + QStringLiteral("。")}, 240000))
        << (screenshot(QStringLiteral("install-failed")), dump(app));
    screenshot(QStringLiteral("installed"));
    const QString release =
        home.filePath(QStringLiteral(".local/share/Zorvel Tamsel Manager/Releases/") + version +
                      QLatin1Char('-') +
                      QString::fromUtf8(BuildSettings::cliTarget.data(),
                                        qsizetype(BuildSettings::cliTarget.size())));
    const QString cliPath = release + QStringLiteral("/bin/codex");
    ASSERT_TRUE(QFileInfo(cliPath).isExecutable());

    // The management pages: "一键导入 Codex" writes the private profile for the selected model,
    // with the key left in the keyring.
    ASSERT_NO_FATAL_FAILURE(openModelAccess(app));
    screenshot(QStringLiteral("model-access"));
    auto importCLI = waitFor(app, QStringLiteral("push button"), QStringLiteral("一键导入 Codex"));
    ASSERT_TRUE(importCLI) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*importCLI));
    const QString model = QStringLiteral("gpt-6-sol");
    ASSERT_TRUE(waitForWords(
        app, {QStringLiteral("已导入 ") + model + QStringLiteral("，可以启动 Codex。")}, 120000))
        << (screenshot(QStringLiteral("model-import-failed")), shown(app));
    auto openCLI = waitFor(app, QStringLiteral("push button"), QStringLiteral("打开 Codex"));
    ASSERT_TRUE(openCLI) << (screenshot(QStringLiteral("model-import-failed")), dump(app));
    screenshot(QStringLiteral("model-imported"));
    const QString support = home.filePath(QStringLiteral(".local/share/Zorvel Tamsel Manager"));
    const QString profilePath = support + QStringLiteral("/Codex");
    const QByteArray profile = readFile(profilePath + QStringLiteral("/config.toml"));
    EXPECT_TRUE(profile.startsWith("model = \"" + model.toUtf8() + "\"\n"))
        << profile.toStdString();
    EXPECT_TRUE(profile.contains("[model_providers.zorvel_tamsel]")) << profile.toStdString();
    EXPECT_EQ(modeOf(profilePath + QStringLiteral("/config.toml")), 0600);
    const QString keyringService =
        QString::fromUtf8(BuildSettings::keyringServicePrefix.data(),
                          qsizetype(BuildSettings::keyringServicePrefix.size())) +
        QStringLiteral(".manager.codex");
    const QByteArray key = keyringSecret(keyringService, QStringLiteral("zorvel-cli"));
    ASSERT_FALSE(key.isEmpty()) << "the import left no key in the keyring";
    EXPECT_FALSE(profile.contains(key));

    // "打开 Codex" asks for the project folder and opens the CLI there in the first terminal it
    // finds: a one-time script of its own, mode 0700, that the terminal runs.
    ASSERT_TRUE(AtspiTree::press(*openCLI));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("选择 Codex 的项目文件夹")}))
        << (screenshot(QStringLiteral("launch-panel-failed")), shown(app));
    ASSERT_NO_FATAL_FAILURE(answerFolderPanel(app, project, QStringLiteral("打开项目")));
    ASSERT_TRUE(waitForWords(
        app, {QStringLiteral("已打开 Codex CLI。模型用量从 Zorvel Tamsel 余额扣除。")}))
        << (screenshot(QStringLiteral("launch-failed")), shown(app));
    screenshot(QStringLiteral("cli-launched"));
    const QJsonObject started = places.terminalStart(stepTimeout);
    ASSERT_FALSE(started.isEmpty()) << "no terminal was started";
    const QStringList terminalArguments =
        started.value(QStringLiteral("argv")).toVariant().toStringList();
    ASSERT_EQ(terminalArguments.size(), 4) << terminalArguments.join(u' ').toStdString();
    EXPECT_EQ(terminalArguments.mid(0, 3),
              (QStringList{places.terminal(), QStringLiteral("-e"), QStringLiteral("/bin/sh")}));
    const QString script = terminalArguments.at(3);
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::anchoredPattern(
                               QRegularExpression::escape(
                                   support + QStringLiteral("/Launch/Zorvel Tamsel Codex ")) +
                               QStringLiteral("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"
                                              "\\.command")))
            .match(script)
            .hasMatch())
        << script.toStdString();
    EXPECT_EQ(started.value(QStringLiteral("mode")).toInt(), 0700);
    const QString preferredPath =
        home.path() + QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:"
                                     "/usr/sbin:/sbin");
    const QString scriptText = started.value(QStringLiteral("script")).toString();
    const QStringList scriptLines = scriptText.split(u'\n');
    ASSERT_GE(scriptLines.size(), 2) << scriptText.toStdString();
    EXPECT_EQ(scriptLines.at(scriptLines.size() - 2),
              QStringLiteral("exec '") + cliPath + QStringLiteral("' --no-daemon"));
    EXPECT_EQ(scriptText,
              QStringList(
                  {QStringLiteral("#!/bin/sh"), QStringLiteral("/bin/rm -f -- \"$0\""),
                   QStringLiteral("unset OPENAI_API_KEY CODEX_API_KEY OPENAI_BASE_URL"),
                   QStringLiteral("export CODEX_HOME='") + profilePath + QLatin1Char('\''),
                   QStringLiteral("export PATH='") + preferredPath + QStringLiteral("':\"$PATH\""),
                   QStringLiteral("cd -- '") + project + QStringLiteral("' || exit 1"),
                   QStringLiteral("exec '") + cliPath + QStringLiteral("' --no-daemon"), QString()})
                  .join(u'\n'));

    // The script removes itself and becomes the CLI, in the project, on the private profile, with
    // none of the user's own OpenAI settings and no key on its command line or in its
    // environment; the CLI's own interface comes up in the terminal.
    const std::optional<qint64> launched = places.terminalChild(stepTimeout);
    ASSERT_TRUE(launched) << "the terminal started nothing";
    const QString launchedExe = QStringLiteral("/proc/%1/exe").arg(*launched);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile(launchedExe).symLinkTarget() == cliPath; }, stepTimeout))
        << QFile(launchedExe).symLinkTarget().toStdString() << "\n"
        << places.terminalOutput().toStdString();
    EXPECT_FALSE(QFileInfo::exists(script));
    EXPECT_TRUE(
        QDir(support + QStringLiteral("/Launch"))
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    const QStringList launchedCommand = procList(*launched, "cmdline");
    EXPECT_EQ(launchedCommand, (QStringList{cliPath, QStringLiteral("--no-daemon")}));
    EXPECT_EQ(QFile(QStringLiteral("/proc/%1/cwd").arg(*launched)).symLinkTarget(),
              QFileInfo(project).canonicalFilePath());
    const QStringList environment = procList(*launched, "environ");
    EXPECT_TRUE(environment.contains(QStringLiteral("CODEX_HOME=") + profilePath))
        << environment.join(u'\n').toStdString();
    EXPECT_EQ(environment.filter(QRegularExpression(QStringLiteral("^PATH=")))
                  .value(0)
                  .section(u':', 0, 6),
              QStringLiteral("PATH=") + preferredPath);
    for (const QString& name : ownSettings)
        EXPECT_TRUE(environment.filter(QRegularExpression(u'^' + name + u'=')).isEmpty())
            << name.toStdString();
    for (const QString& item : launchedCommand + environment + terminalArguments)
        EXPECT_FALSE(item.toUtf8().contains(key)) << "the key is in the clear in the launch";
    EXPECT_FALSE(scriptText.toUtf8().contains(key));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return places.terminalOutput().contains("Ask Codex to do anything"); }, stepTimeout))
        << places.terminalOutput().right(3000).toStdString();
    EXPECT_TRUE(places.closeTerminal(stepTimeout)) << "the terminal did not close";
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(*launched)))
        << "the CLI outlived its terminal";
    EXPECT_EQ(filesHolding(home.path(), key), QStringList()) << "a file keeps the key in the clear";
    ASSERT_NO_FATAL_FAILURE(backToWorkbench(app));
    screenshot(QStringLiteral("back-to-workbench"));

    // The project task, run by the CLI just installed: one command that changes the workbook's
    // figure and writes a summary beside it.
    const QString command = QStringLiteral(
        "/usr/bin/python3 -c \"import openpyxl; wb=openpyxl.load_workbook('sales.xlsx'); "
        "wb.active['B2']=200; wb.save('sales.xlsx')\" && printf '地区,销量\\n华东,200\\n' > "
        "summary.csv");
    gateway.queueResponse(functionCall(
        QStringLiteral("exec_command"),
        QString::fromUtf8(
            QJsonDocument(QJsonObject{{"cmd", command}}).toJson(QJsonDocument::Compact)),
        QStringLiteral("call_sales")));
    const QString answer = QStringLiteral("已把华东销量改为 200，并写了 summary.csv。");
    gateway.queueResponse({{"text", answer}});
    auto sendButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("发送"));
    ASSERT_TRUE(sendButton) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*sendButton));
    ASSERT_TRUE(waitForWords(app, {answer, QStringLiteral("命令执行结束")}, 180000))
        << (screenshot(QStringLiteral("task-failed")), dump(app));
    ASSERT_TRUE(idle(app));
    screenshot(QStringLiteral("task-answered"));
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/summary.csv")));

    // The native session: the installed CLI's own interface in the sheet, opened with the
    // composer's draft, which reaches its prompt row; closing ends its process group.
    const QString draft = QStringLiteral("汇总里再加一列增长率");
    taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, draft));
    auto nativeButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("原生 / @"));
    ASSERT_TRUE(nativeButton) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*nativeButton));
    std::optional<AtspiNode> terminal;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            terminal = app.tree().findIf([&](const AtspiNode& node) {
                return node.role == QLatin1String("terminal") &&
                       node.text.contains(QStringLiteral("\u203a ") + draft);
            });
            return bool(terminal);
        },
        stepTimeout))
        << (screenshot(QStringLiteral("native-failed")), dump(app));
    EXPECT_TRUE(waitForWords(app, {QStringLiteral("当前对话的原生分支  ·  sales")})) << dump(app);
    const auto cli = childProcess(app.pid(), "codex");
    ASSERT_TRUE(cli) << "no CLI under the application";
    {
        QFile exe(QStringLiteral("/proc/%1/exe").arg(cli->first));
        EXPECT_TRUE(exe.symLinkTarget().startsWith(release)) << exe.symLinkTarget().toStdString();
    }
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

    // "成果": the task's files, the workbook as LibreOffice draws it, and its versions from before
    // and after the task compared cell by cell.
    ASSERT_NO_FATAL_FAILURE(
        openArtifacts(app, {QStringLiteral("sales.xlsx"), QStringLiteral("summary.csv")}));
    screenshot(QStringLiteral("artifacts"));
    ASSERT_NO_FATAL_FAILURE(selectArtifact(app, QStringLiteral("sales.xlsx")));
    ASSERT_NO_FATAL_FAILURE(waitForDrawnPreview(app, home.path(), workbook,
                                                {QStringLiteral("华东"), QStringLiteral("200")}));
    QTest::qWait(1000);
    screenshot(QStringLiteral("workbook-drawn"));
    ASSERT_NO_FATAL_FAILURE(showSection(app, QStringLiteral("版本历史")));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral(" · 任务后")})) << dump(app);
    // Rows carry the date as the session's locale writes it, then the time to the second.
    auto picked = picker(app, QStringLiteral("预览版本"));
    ASSERT_TRUE(picked) << dump(app);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^%1 \d\d:\d\d:\d\d · 任务后$)")
                                       .arg(QRegularExpression::escape(shownToday())))
                    .match(picked->name)
                    .hasMatch())
        << picked->name.toStdString();
    ASSERT_NO_FATAL_FAILURE(choose(app, QStringLiteral("对比版本"), QStringLiteral(" · 任务前")));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("1 处单元格或工作表变化"), QStringLiteral("100"),
                                   QStringLiteral("200"), QStringLiteral(" · 任务前")}))
        << (screenshot(QStringLiteral("comparison-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("comparison"));

    // Another program adds a row while the panel is open, as the user would in a spreadsheet;
    // the content the editor then saves over is new to the history, so it is kept as "编辑前".
    ASSERT_TRUE(runPython(QStringLiteral("import openpyxl,sys\n"
                                         "wb=openpyxl.load_workbook(sys.argv[1])\n"
                                         "wb.active.append(['华南',80]); wb.save(sys.argv[1])\n"),
                          {workbook}));

    // The workbook in its editor: the row added outside is there, and a figure is changed and
    // saved through the helper.
    ASSERT_NO_FATAL_FAILURE(showSection(app, QStringLiteral("编辑工作簿")));
    ASSERT_TRUE(
        waitFor(app, QStringLiteral("table cell"), QStringLiteral("A3"),
                [](const AtspiNode& added) { return added.description == QStringLiteral("华南"); }))
        << (screenshot(QStringLiteral("editor-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("editor"));
    ASSERT_NO_FATAL_FAILURE(
        editCell(app, QStringLiteral("B2"), QStringLiteral("200"), QStringLiteral("260")));
    QTest::qWait(500);
    screenshot(QStringLiteral("cell-saved"));
    QString onDisk;
    ASSERT_TRUE(runPython(QStringLiteral("import openpyxl,sys\n"
                                         "ws=openpyxl.load_workbook(sys.argv[1])['销售']\n"
                                         "print(ws['B2'].value, ws['A3'].value, ws['B3'].value)\n"),
                          {workbook}, &onDisk));
    EXPECT_EQ(onDisk.trimmed(), QStringLiteral("260 华南 80"));

    // A column chart of the figures, through the editor's chart form: the editor moves to the
    // new sheet, and the file holds the chart where a spreadsheet program finds it.
    ASSERT_NO_FATAL_FAILURE(selectRange(app, QStringLiteral("A1"), QStringLiteral("B3")));
    ASSERT_NO_FATAL_FAILURE(openChartForm(app, QStringLiteral("A1:B3")));
    EXPECT_TRUE(waitFor(app, QStringLiteral("combo box"), QStringLiteral("柱状图"))) << dump(app);
    QTest::qWait(500);
    screenshot(QStringLiteral("chart-form"));
    auto generate = waitFor(app, QStringLiteral("push button"), QStringLiteral("生成"));
    ASSERT_TRUE(generate && AtspiTree::press(*generate)) << dump(app);
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("已保存工作表「图表」并保留旧版本。")}))
        << (screenshot(QStringLiteral("chart-failed")), dump(app));
    EXPECT_TRUE(waitFor(app, QStringLiteral("combo box"), QStringLiteral("图表")))
        << "the editor shows the chart's sheet\n"
        << dump(app);
    QTest::qWait(500);
    screenshot(QStringLiteral("chart-saved"));
    ASSERT_TRUE(
        runPython(QStringLiteral(
                      "import openpyxl,sys,zipfile\n"
                      "wb=openpyxl.load_workbook(sys.argv[1])\n"
                      "print('|'.join(wb.sheetnames), len(wb['图表']._charts),\n"
                      "      'xl/charts/chart1.xml' in zipfile.ZipFile(sys.argv[1]).namelist())\n"),
                  {workbook}, &onDisk));
    EXPECT_EQ(onDisk.trimmed(), QStringLiteral("销售|图表 1 True"));
    // LibreOffice reads the saved workbook while the walk goes on.
    OfficeSheet office(workbook);

    // The history holds the content from before the edit and the edit itself, compared cell by
    // cell.
    ASSERT_NO_FATAL_FAILURE(showSection(app, QStringLiteral("版本历史")));
    ASSERT_NO_FATAL_FAILURE(
        choose(app, QStringLiteral("预览版本"), QStringLiteral(" · 编辑单元格")));
    ASSERT_NO_FATAL_FAILURE(choose(app, QStringLiteral("对比版本"), QStringLiteral(" · 编辑前")));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("1 处单元格或工作表变化"), QStringLiteral("B2"),
                                   QStringLiteral("200"), QStringLiteral("260")}))
        << (screenshot(QStringLiteral("edit-comparison-failed")), dump(app));
    QTest::qWait(500);
    screenshot(QStringLiteral("edit-comparison"));
    auto done = app.tree().find(QStringLiteral("push button"), QStringLiteral("完成"));
    ASSERT_TRUE(done && AtspiTree::press(*done)) << dump(app);
    ASSERT_TRUE(waitGone(app, QStringLiteral("push button"), QStringLiteral("完成"))) << dump(app);

    QStringList officeLines;
    const QString officeProblem = office.finish(&officeLines);
    ASSERT_TRUE(officeProblem.isEmpty()) << officeProblem.toStdString();
    EXPECT_EQ(officeLines, (QStringList{QStringLiteral("地区,销量"), QStringLiteral("华东,260"),
                                        QStringLiteral("华南,80")}));

    // A window task, which is a quick question's: the model reads the target's window and asks to
    // press its button, and the user allows it once.
    auto quickSegment = app.tree().find(QStringLiteral("check box"), QStringLiteral("轻量问答"));
    ASSERT_TRUE(quickSegment) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*quickSegment));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("直接问模型")}))
        << (screenshot(QStringLiteral("quick-mode-failed")), dump(app));
    ASSERT_NO_FATAL_FAILURE(chooseWindowTarget(app, targetName));
    const QString actAnswer = QStringLiteral("已点击“发送报告”，状态变为已点击。");
    gateway.queueResponse(
        functionCall(QStringLiteral("inspect_window"), QStringLiteral("{}"), QStringLiteral("w1")));
    gateway.queueResponse(functionCall(QStringLiteral("click_control"),
                                       QStringLiteral(R"({"id":"1.4"})"), QStringLiteral("w2")));
    gateway.queueResponse({{"text", actAnswer}});
    auto allowActions = waitFor(app, QStringLiteral("check box"), QStringLiteral("允许操作"));
    ASSERT_TRUE(allowActions) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*allowActions));
    ASSERT_NO_FATAL_FAILURE(send(app, QStringLiteral("点一下发送报告")));
    auto allowOnce = waitFor(app, QStringLiteral("push button"), QStringLiteral("允许一次"));
    ASSERT_TRUE(allowOnce) << (screenshot(QStringLiteral("window-alert-failed")), dump(app));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("允许点击这个控件？"),
                                   targetName + QStringLiteral(" · AXButton 发送报告")}))
        << dump(app);
    screenshot(QStringLiteral("window-alert"));
    EXPECT_TRUE(target.lines().filter(QStringLiteral("clicked")).isEmpty())
        << "nothing is pressed before the user allows it";
    ASSERT_TRUE(AtspiTree::press(*allowOnce));
    EXPECT_TRUE(target.waitForLine(QStringLiteral("clicked 发送报告"), stepTimeout));
    ASSERT_TRUE(waitForWords(app, {actAnswer, QStringLiteral("正在读取所选窗口"),
                                   QStringLiteral("正在请求操作所选控件")}))
        << (screenshot(QStringLiteral("window-act-failed")), dump(app));
    ASSERT_TRUE(idle(app));
    screenshot(QStringLiteral("window-act-answered"));

    // The desktop import: the application found in this build's places takes the gateway as its
    // provider and the model, once the user confirms, through its own configuration server.
    ASSERT_NO_FATAL_FAILURE(openModelAccess(app));
    ASSERT_NO_FATAL_FAILURE(showDesktopDestination(app));
    screenshot(QStringLiteral("desktop-found"));
    auto importDesktop =
        waitFor(app, QStringLiteral("push button"), QStringLiteral("一键导入桌面版"));
    ASSERT_TRUE(importDesktop) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*importDesktop));
    auto confirmImport = waitFor(app, QStringLiteral("push button"), QStringLiteral("导入"));
    ASSERT_TRUE(confirmImport) << (screenshot(QStringLiteral("desktop-confirm-failed")), dump(app));
    ASSERT_TRUE(
        waitForWords(app, {QStringLiteral("给 Codex 桌面版导入模型？"),
                           QStringLiteral("Codex 桌面版新对话将默认使用 Zorvel Tamsel 和 ") +
                               model + QStringLiteral("，模型用量计入当前账号。")}))
        << (screenshot(QStringLiteral("desktop-confirm-failed")), shown(app));
    screenshot(QStringLiteral("desktop-confirm"));
    const QString desktopConfig = home.filePath(QStringLiteral(".codex/config.toml"));
    EXPECT_FALSE(QFileInfo::exists(desktopConfig)) << "written before the user confirmed";
    ASSERT_TRUE(AtspiTree::press(*confirmImport));
    ASSERT_TRUE(waitForWords(
        app,
        {QStringLiteral("已导入 ") + model + QStringLiteral("。请重启 Codex 桌面版并新建对话。")},
        120000))
        << (screenshot(QStringLiteral("desktop-import-failed")), shown(app));
    screenshot(QStringLiteral("desktop-imported"));
    const QByteArray imported = readFile(desktopConfig);
    for (const QByteArray& line :
         {"model = \"" + model.toUtf8() + '"', QByteArray("model_provider = \"zorvel_tamsel\""),
          QByteArray("[model_providers.zorvel_tamsel]"), QByteArray("name = \"Zorvel Tamsel\""),
          QByteArray("base_url = \"https://localhost:47443/v1\""),
          QByteArray("wire_api = \"responses\""), QByteArray("command = \"/usr/bin/secret-tool\"")})
        EXPECT_TRUE(imported.contains(line)) << line.toStdString() << "\n"
                                             << imported.toStdString();
    // The provider reads its key from the keyring item at run time, with the arguments in order.
    qsizetype argument = imported.indexOf("args");
    for (const QByteArray& word :
         {QByteArray("lookup"), QByteArray("service"), keyringService.toUtf8(),
          QByteArray("account"), QByteArray("zorvel-cli")}) {
        argument = argument < 0 ? -1 : imported.indexOf('"' + word + '"', argument);
        EXPECT_GE(argument, 0) << word.toStdString() << "\n" << imported.toStdString();
    }
    EXPECT_FALSE(imported.contains(key)) << "the desktop configuration holds the key";
    EXPECT_TRUE(
        QDir::temp().entryList({QStringLiteral("zorvel-desktop-*")}, QDir::AllEntries).isEmpty())
        << "a rehearsal folder was left behind";
    ASSERT_NO_FATAL_FAILURE(backToWorkbench(app));

    // Quitting and starting again in the same HOME: the account, the installed CLI, both
    // conversations and the workbook's versions are all still there.
    ASSERT_TRUE(app.quit()) << app.output().toStdString();
    RealApp again(home.path());
    ASSERT_TRUE(again.start(&problem)) << problem.toStdString();
    ASSERT_TRUE(showsAccount(again, accountRow, balance))
        << (screenshot(QStringLiteral("restarted-failed")), dump(again));
    screenshot(QStringLiteral("restarted"));
    for (const QString& title : {QStringLiteral("点一下发送报告"), request}) {
        std::optional<AtspiNode> restored;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                restored = again.tree().findIf(
                    [&](const AtspiNode& node) { return node.name.startsWith(title); });
                return bool(restored);
            },
            stepTimeout))
            << (screenshot(QStringLiteral("restored-failed")), dump(again));
        ASSERT_TRUE(AtspiTree::press(*restored));
    }
    EXPECT_TRUE(waitForWords(again, {answer, QStringLiteral("命令执行结束")}))
        << (screenshot(QStringLiteral("restored-task-failed")), dump(again));
    screenshot(QStringLiteral("restored-task"));
    // The CLI is found where it was installed: the composer offers to send, not to install.
    EXPECT_TRUE(waitFor(again, QStringLiteral("push button"), QStringLiteral("发送")))
        << dump(again);
    EXPECT_FALSE(
        again.tree().find(QStringLiteral("push button"), QStringLiteral("安装 Codex CLI")));
    ASSERT_NO_FATAL_FAILURE(
        openArtifacts(again, {QStringLiteral("sales.xlsx"), QStringLiteral("summary.csv")}));
    ASSERT_NO_FATAL_FAILURE(selectArtifact(again, QStringLiteral("sales.xlsx")));
    ASSERT_NO_FATAL_FAILURE(showSection(again, QStringLiteral("版本历史")));
    EXPECT_TRUE(waitForWords(again, {QStringLiteral(" · 创建图表")}))
        << (screenshot(QStringLiteral("restored-history-failed")), dump(again));
    screenshot(QStringLiteral("restored-history"));
    // Every version of the workbook is listed again, newest first.
    auto versions = picker(again, QStringLiteral("预览版本"));
    ASSERT_TRUE(versions && AtspiTree::click(*versions)) << dump(again);
    const QStringList reasons = {QStringLiteral("创建图表"), QStringLiteral("编辑单元格"),
                                 QStringLiteral("编辑前"), QStringLiteral("任务后"),
                                 QStringLiteral("任务前")};
    const QRegularExpression versionRow(
        QStringLiteral("^%1 .* · (.+)$").arg(QRegularExpression::escape(shownToday())));
    QStringList listed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            listed.clear();
            for (const AtspiNode& node : again.tree().read()) {
                const QRegularExpressionMatch row = versionRow.match(node.name);
                if (node.role != QLatin1String("combo box") && row.hasMatch())
                    listed << row.captured(1);
            }
            return listed == reasons;
        },
        stepTimeout))
        << listed.join(QLatin1Char(',')).toStdString();
    QTest::qWait(300);
    screenshot(QStringLiteral("restored-versions"));
    ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Escape")));
    auto finished = waitFor(again, QStringLiteral("push button"), QStringLiteral("完成"));
    ASSERT_TRUE(finished && AtspiTree::press(*finished)) << dump(again);
    ASSERT_TRUE(waitGone(again, QStringLiteral("push button"), QStringLiteral("完成")))
        << dump(again);

    // The management pages remember the CLI profile's model for this account, so the CLI card
    // offers to open it; the desktop application is found again and a second import finds its
    // configuration complete and leaves the file exactly as it was.
    ASSERT_NO_FATAL_FAILURE(openModelAccess(again));
    EXPECT_TRUE(waitFor(again, QStringLiteral("push button"), QStringLiteral("打开 Codex")))
        << (screenshot(QStringLiteral("restored-model-access-failed")), dump(again));
    EXPECT_TRUE(waitForWords(again, {QStringLiteral("已导入配置"), model}));
    EXPECT_FALSE(
        again.tree().find(QStringLiteral("push button"), QStringLiteral("一键导入 Codex")));
    screenshot(QStringLiteral("restored-model-access"));
    ASSERT_NO_FATAL_FAILURE(showDesktopDestination(again));
    const qint64 importedAt = modifiedAt(desktopConfig);
    importDesktop = waitFor(again, QStringLiteral("push button"), QStringLiteral("一键导入桌面版"));
    ASSERT_TRUE(importDesktop) << dump(again);
    ASSERT_TRUE(AtspiTree::press(*importDesktop));
    confirmImport = waitFor(again, QStringLiteral("push button"), QStringLiteral("导入"));
    ASSERT_TRUE(confirmImport) << dump(again);
    ASSERT_TRUE(AtspiTree::press(*confirmImport));
    ASSERT_TRUE(waitForWords(
        again,
        {QStringLiteral("已导入 ") + model + QStringLiteral("。请重启 Codex 桌面版并新建对话。")},
        120000))
        << (screenshot(QStringLiteral("restored-desktop-failed")), shown(again));
    screenshot(QStringLiteral("restored-desktop"));
    EXPECT_EQ(readFile(desktopConfig), imported);
    EXPECT_EQ(modifiedAt(desktopConfig), importedAt)
        << "a complete configuration was written again";

    EXPECT_EQ(host.requestedPaths().size(), 1) << "the release was fetched once";
    ASSERT_TRUE(again.quit()) << again.output().toStdString();
}
