/*
 * Walks the real application through its accessibility tree: a step polls until a widget shows,
 * acts on it and, in most cases, waits for a visible result. The nodes it gets are snapshots, so a
 * changed name or text is seen only by asking the tree again. Steps that return nothing report
 * through fatal assertions, which leave only the step itself; a caller that must stop too wraps
 * the call in ASSERT_NO_FATAL_FAILURE. The editor steps expect the workbook editor to be showing
 * already. The process helpers read /proc and the Python helpers run their own process, both apart
 * from the tree.
 */
#include "WalkSteps.h"

#include "PdfPages.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

std::string shown(RealApp& app) {
    return app.tree().words().join(QStringLiteral(" | ")).toStdString();
}

// One line for each node, as "role: name / text", so a failed wait shows which part did not match.
std::string dump(RealApp& app) {
    QStringList lines;
    for (const AtspiNode& node : app.tree().read())
        lines << node.role + QStringLiteral(": ") + node.name + QStringLiteral(" / ") + node.text;
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::optional<AtspiNode> waitFor(RealApp& app, const QString& role, const QString& name,
                                 int timeout) {
    return waitFor(
        app, role, name, [](const AtspiNode&) { return true; }, timeout);
}

std::optional<AtspiNode> waitFor(RealApp& app, const QString& role, const QString& name,
                                 const std::function<bool(const AtspiNode&)>& holds, int timeout) {
    std::optional<AtspiNode> node;
    // The node, when found, says whether the wait succeeded.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // A node that fails `holds` is dropped again; otherwise a timeout would hand the
            // caller a node that does not fit.
            node = app.tree().find(role, name);
            if (node && !holds(*node))
                node.reset();
            return bool(node);
        },
        timeout));
    return node;
}

bool waitGone(RealApp& app, const QString& role, const QString& name, int timeout) {
    // Succeeds at once when the object is not there yet, so a caller that means "has gone" must
    // have seen it first.
    return QTest::qWaitFor([&] { return !app.tree().find(role, name); }, timeout);
}

bool waitForWords(RealApp& app, const QStringList& wanted, int timeout) {
    return QTest::qWaitFor(
        [&] {
            // All the words must be present in the same poll. They match as substrings, so "10" is
            // also found in "100", and the line breaks keep a match from running across two
            // entries. An empty list succeeds at once.
            const QString all = app.tree().words().join(QLatin1Char('\n'));
            for (const QString& w : wanted) {
                if (!all.contains(w))
                    return false;
            }
            return true;
        },
        timeout);
}

bool showsAccount(RealApp& app, const QString& accountRow, const QString& balance) {
    return QTest::qWaitFor(
        [&] {
            // Name and balance must sit on the same node, both exact; the same amount elsewhere on
            // the screen does not count.
            return bool(app.tree().findIf([&](const AtspiNode& node) {
                return node.name == accountRow && node.description == balance;
            }));
        },
        stepTimeout);
}

void signInThroughPortal(RealApp& app, const SessionGateway& gateway, double balanceMinor,
                         QString* user) {
    // The portal page loaded off-screen and its first read found nobody signed in.
    auto signIn = waitFor(app, QStringLiteral("push button"), QStringLiteral("登录账号"));
    // Taken before the assertion, so there is a picture of the start whether or not the button
    // appeared.
    screenshot(QStringLiteral("launched"));
    ASSERT_TRUE(signIn) << shown(app);

    ASSERT_TRUE(AtspiTree::press(*signIn));
    std::optional<AtspiNode> field;
    // Field and button must both be there in one poll, which rules out a half-built page. The
    // comma expression after the assertion runs only on failure: it takes the picture, then
    // streams the dump.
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

    // The form's user field holds the gateway's current user; that account gets the balance.
    *user = field->text.trimmed();
    // Checked before the name goes to the gateway, which would otherwise be told to set the
    // balance of a nameless account.
    ASSERT_FALSE(user->isEmpty()) << dump(app);
    // The balance is set before the click that signs in, so it is in place when the account is
    // first used.
    gateway.control("POST", "account", {{"user", *user}, {"balance_cny_minor", balanceMinor}});
    // The page's button takes a press from the bus as a focus only: a click on the display.
    auto signInButton = app.tree().find(QStringLiteral("push button"), QStringLiteral("测试登录"));
    // Looked up without a wait because the poll above has already seen it, though it kept only the
    // field.
    ASSERT_TRUE(signInButton);
    ASSERT_TRUE(AtspiTree::click(*signInButton));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("已登录：") + *user}))
        << (screenshot(QStringLiteral("signed-in-page-failed")), dump(app));
    screenshot(QStringLiteral("signed-in-page"));

    auto done = app.tree().find(QStringLiteral("push button"), QStringLiteral("完成"));
    ASSERT_TRUE(done);
    ASSERT_TRUE(AtspiTree::press(*done));
    // The button belongs to the sheet, so its going is the sign that the sheet has closed.
    ASSERT_TRUE(waitGone(app, QStringLiteral("push button"), QStringLiteral("完成")));
}

void answerFolderPanel(RealApp& app, const QString& folder, const QString& accept) {
    std::optional<AtspiNode> pathField, acceptButton;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Depends on the order of the nodes: those before the first dialog are skipped, those
            // after it all count as the panel's. For the field the last match wins, for the button
            // the first.
            bool inPanel = false;
            // Both are cleared on each poll, so a node from an earlier look at a panel still being
            // built is not used later.
            pathField.reset();
            acceptButton.reset();
            for (const AtspiNode& node : app.tree().read()) {
                if (node.role == QLatin1String("file chooser") ||
                    (node.role == QLatin1String("dialog")))
                    inPanel = true;
                if (!inPanel)
                    continue;
                // The path field is the panel's last editable text; "Look in" comes before it.
                if (node.role == QLatin1String("text") && AtspiTree::editable(node))
                    pathField = node;
                // The panel's accept button carries the caller's confirm text.
                if (!acceptButton && node.role == QLatin1String("push button") &&
                    node.name == accept)
                    acceptButton = node;
            }
            return pathField && acceptButton;
        },
        stepTimeout))
        << (screenshot(QStringLiteral("folder-panel-failed")), dump(app));
    screenshot(QStringLiteral("folder-panel"));
    // The path goes in before the accept button is pressed, since that press confirms what the
    // field holds.
    ASSERT_TRUE(AtspiTree::setText(*pathField, folder));
    screenshot(QStringLiteral("folder-typed"));
    ASSERT_TRUE(AtspiTree::press(*acceptButton));
}

void chooseProjectFolder(RealApp& app, const QString& project) {
    auto folderButton =
        waitFor(app, QStringLiteral("push button"), QStringLiteral("选择项目文件夹"));
    ASSERT_TRUE(folderButton) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*folderButton));
    // A fatal failure inside the helper only returns from the helper; this wrapper ends this step
    // as well.
    ASSERT_NO_FATAL_FAILURE(answerFolderPanel(app, project, QStringLiteral("选择项目")));
    // The last part of the path, which the button shows once the folder is taken: "/home/u/demo"
    // gives "demo". A trailing slash would give an empty name, so `project` must not end in one.
    const QString name = project.section(QLatin1Char('/'), -1);
    ASSERT_TRUE(waitFor(app, QStringLiteral("push button"), name))
        << (screenshot(QStringLiteral("folder-failed")), dump(app));
    screenshot(QStringLiteral("folder"));
}

// Returns right after the press, without waiting for the turn to begin or end.
void send(RealApp& app, const QString& request) {
    auto taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, request));
    auto sendButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("发送"));
    ASSERT_TRUE(sendButton) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*sendButton));
}

std::optional<std::pair<qint64, qint64>> childProcess(qint64 parent, const QByteArray& name) {
    // Directories that are not processes drop out below, either because no stat file opens or
    // because its text has no command in parentheses. So does a process that ends between the
    // listing and the read.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command may itself hold spaces and parentheses, so it runs from the first "(" to the
        // last ")". From "4242 (my (x) app) S 4200 4240" the command is "my (x) app" and the
        // fields after it are S, 4200 and 4240; with parent 4200 the result is the pair 4242,
        // 4240.
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the command: state, parent, group.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // The kernel cuts the command to 15 characters, so a longer `name` never matches. The size
        // is tested before the fields are indexed.
        if (text.mid(open + 1, close - open - 1) == name && fields.size() > 2 &&
            fields[1].toLongLong() == parent)
            return std::make_pair(entry.toLongLong(), fields[2].toLongLong());
    }
    return std::nullopt;
}

bool groupLives(qint64 group) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // A zombie has ended and only waits for its parent to collect it, so it does not keep the
        // group alive.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            return true;
    }
    return false;
}

bool idle(RealApp& app) {
    // True at once if the stop button has not appeared yet; after a send, the caller should first
    // see some sign that the turn began.
    return waitGone(app, QStringLiteral("push button"), QStringLiteral("停止"));
}

void chooseWindowTarget(RealApp& app, const QString& target) {
    // "@" in the composer offers the kinds of target; "电脑" is any application.
    auto taskField = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(taskField) << dump(app);
    ASSERT_TRUE(AtspiTree::setText(*taskField, QStringLiteral("@")));
    auto computer = waitFor(app, QStringLiteral("push button"), QStringLiteral("引用电脑"));
    ASSERT_TRUE(computer) << (screenshot(QStringLiteral("window-mention-failed")), dump(app));
    ASSERT_TRUE(AtspiTree::press(*computer));
    auto menuButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("选择目标应用"));
    ASSERT_TRUE(menuButton) << (screenshot(QStringLiteral("window-tool-failed")), dump(app));
    // A tool button's menu is a popup, which Qt leaves out of the tree: it is walked on the
    // keyboard, one more item each time, until the button names the target.
    bool chosen = false;
    // Each round opens the menu again and goes one item further: round 3 presses Down three times,
    // then Return. A wrong item is simply replaced in the next round, and after eight the step
    // fails.
    for (int items = 1; items <= 8 && !chosen; ++items) {
        ASSERT_TRUE(AtspiTree::click(*menuButton));
        // The popup has no node to wait for, so a fixed pause lets it open before the keys are
        // sent.
        QTest::qWait(400);
        if (items == 1)
            screenshot(QStringLiteral("window-targets"));
        for (int down = 0; down < items; ++down)
            ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Down")));
        ASSERT_TRUE(AtspiTree::keys(QStringLiteral("Return")));
        // A miss is normal here, hence the short wait: eight misses cost about 16 seconds, against
        // eight minutes with the default timeout.
        chosen = bool(waitFor(app, QStringLiteral("push button"), target, 2000));
    }
    ASSERT_TRUE(chosen) << (screenshot(QStringLiteral("window-target-failed")), dump(app));
}

bool runPython(const QString& script, const QStringList& arguments, QString* output) {
    QProcess python;
    // Python's errors go straight to the test's own error stream, where a traceback can be read,
    // and stay out of `output`.
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script} + arguments);
    // Also false when python3 could not be started or ran for more than 60 seconds. `output` is
    // left untouched in each of these cases.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(python.readAllStandardOutput());
    return true;
}

bool makeWorkbook(const QString& path) {
    // The path is passed as an argument and read from sys.argv[1], so it needs no quoting inside
    // the script. The sheet "销售" ends up with 地区 and 销量 in A1 and B1, 华东 in A2 and 100 in B2.
    return runPython(QStringLiteral("import openpyxl,sys\n"
                                    "wb=openpyxl.Workbook(); ws=wb.active; ws.title='销售'\n"
                                    "ws.append(['地区','销量']); ws.append(['华东',100])\n"
                                    "wb.save(sys.argv[1])\n"),
                     {path});
}

void openArtifacts(RealApp& app, const QStringList& files) {
    auto artifacts = waitFor(app, QStringLiteral("push button"), QStringLiteral("成果"));
    ASSERT_TRUE(artifacts) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*artifacts));
    // The panel's title is waited for together with the files, because a file name alone could
    // already be on the screen somewhere else.
    ASSERT_TRUE(waitForWords(app, QStringList{QStringLiteral("项目成果")} + files))
        << (screenshot(QStringLiteral("artifacts-failed")), dump(app));
}

void selectArtifact(RealApp& app, const QString& file) {
    std::optional<AtspiNode> row;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The role is checked as well as the name, so other text that repeats the file name is
            // not clicked.
            row = app.tree().findIf([&](const AtspiNode& node) {
                return node.role == QLatin1String("list item") && node.name == file;
            });
            return bool(row);
        },
        stepTimeout))
        << dump(app);
    ASSERT_TRUE(AtspiTree::click(*row));
}

void waitForDrawnPreview(RealApp& app, const QString& home, const QString& file,
                         const QStringList& words) {
    QFile content(file);
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    // The preview is named after the SHA-256 of the file's contents. A changed file therefore has
    // a new name to wait for, and a preview of its earlier contents cannot satisfy the wait. The
    // file must already hold its final contents when this is called.
    const QString pdf =
        home + QStringLiteral("/.cache/zorvel-tamsel/previews/") +
        QString::fromLatin1(
            QCryptographicHash::hash(content.readAll(), QCryptographicHash::Sha256).toHex()) +
        QStringLiteral(".pdf");
    // LibreOffice may wait for its turn among the session's other runs, and try twice.
    // On failure the application's own output says why the preview failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(pdf); }, 300000))
        << (screenshot(QStringLiteral("drawn-preview-failed")), dump(app))
        << app.output().toStdString();
    const QString text = PdfPages::text(pdf);
    // Not fatal, so one run reports all the missing words.
    for (const QString& word : words)
        EXPECT_TRUE(text.contains(word)) << word.toStdString() << " in " << text.toStdString();
    EXPECT_FALSE(app.tree().find(QStringLiteral("table"), QStringLiteral("工作表预览")));
}

// Returns after the press without waiting for the section's contents; the caller waits for
// something it shows.
void showSection(RealApp& app, const QString& section) {
    auto segment = waitFor(app, QString(), section);
    ASSERT_TRUE(segment) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*segment));
}

std::optional<AtspiNode> picker(RealApp& app, const QString& label) {
    std::optional<AtspiNode> found;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // Matching on the label still finds the picker after a choice has changed its name.
            found = app.tree().findIf([&](const AtspiNode& node) {
                return node.role == QLatin1String("combo box") &&
                       AtspiTree::labels(node).contains(label);
            });
            return bool(found);
        },
        stepTimeout));
    return found;
}

void choose(RealApp& app, const QString& label, const QString& ending) {
    auto chooser = picker(app, label);
    ASSERT_TRUE(chooser) << (screenshot(QStringLiteral("picker-failed")), dump(app));
    // Nothing to do when the row is already chosen; the list is not opened at all.
    if (chooser->name.endsWith(ending))
        return;
    ASSERT_TRUE(AtspiTree::click(*chooser));
    // The open list's rows are on the bus while it shows.
    std::optional<AtspiNode> row;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The picker is left out because its own name could end the same way. Only the ending
            // is compared, so `ending` should be long enough to fit a single row.
            row = app.tree().findIf([&](const AtspiNode& node) {
                return node.role != QLatin1String("combo box") && node.name.endsWith(ending);
            });
            return bool(row);
        },
        stepTimeout))
        << (screenshot(QStringLiteral("picker-rows-failed")), dump(app));
    // Gives the list a moment to settle, since both the picture and the click depend on what the
    // display shows.
    QTest::qWait(300);
    screenshot(QStringLiteral("picker-open"));
    ASSERT_TRUE(AtspiTree::click(*row));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The picker is looked up again because the earlier node still has the old name.
            // picker waits on its own too, so a single poll can last up to `stepTimeout` if it has
            // gone.
            chooser = picker(app, label);
            return chooser && chooser->name.endsWith(ending);
        },
        stepTimeout))
        << (screenshot(QStringLiteral("picker-choice-failed")), dump(app));
}

void editCell(RealApp& app, const QString& cell, const QString& current, const QString& value) {
    auto target = waitFor(app, QStringLiteral("table cell"), cell);
    ASSERT_TRUE(target) << (screenshot(QStringLiteral("editor-failed")), dump(app));
    ASSERT_TRUE(AtspiTree::click(*target));
    // The field showing `current` proves that the edit bar has moved to this cell. Without that
    // wait, the value could go into the cell selected before.
    auto content = waitFor(app, QStringLiteral("text"), QStringLiteral("单元格内容"),
                           [&](const AtspiNode& field) { return field.text == current; });
    ASSERT_TRUE(content) << (screenshot(QStringLiteral("editor-failed")), dump(app));
    ASSERT_TRUE(AtspiTree::setText(*content, value));
    auto saveCell = waitFor(app, QStringLiteral("push button"), QStringLiteral("保存单元格"));
    ASSERT_TRUE(saveCell) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*saveCell));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("版本已保留 · ")}))
        << (screenshot(QStringLiteral("save-failed")), dump(app));
    // The message above could still be there from an earlier save, so the cell itself must carry
    // the new value: after changing "100" to "120" in B2, its description has to be "120".
    ASSERT_TRUE(waitFor(app, QStringLiteral("table cell"), cell, [&](const AtspiNode& saved) {
        return saved.description == value;
    })) << dump(app);
}

void selectRange(RealApp& app, const QString& first, const QString& last) {
    auto corner = waitFor(app, QStringLiteral("table cell"), first);
    // The test for an empty node comes first in the same condition, so a cell that never showed
    // fails the assertion instead of being dereferenced.
    ASSERT_TRUE(corner && AtspiTree::click(*corner)) << dump(app);
    auto rangeStart = waitFor(app, QStringLiteral("push button"), QStringLiteral("设为范围起点"));
    // The start has to be marked while `first` is still the selected cell; the click on `last`
    // then extends the range from there.
    ASSERT_TRUE(rangeStart && AtspiTree::press(*rangeStart)) << dump(app);
    auto end = waitFor(app, QStringLiteral("table cell"), last);
    ASSERT_TRUE(end && AtspiTree::click(*end)) << dump(app);
    // The range must appear as written here: "A1" and "B2" wait for "A1:B2".
    ASSERT_TRUE(waitForWords(app, {first + QLatin1Char(':') + last})) << dump(app);
}

void openChartForm(RealApp& app, const QString& range) {
    auto chartButton = waitFor(app, QStringLiteral("push button"), QStringLiteral("插入图表"));
    ASSERT_TRUE(chartButton && AtspiTree::press(*chartButton)) << dump(app);
    // The form has to offer the range by itself, as nothing is typed here; select it beforehand.
    // The text must be equal, so "A1:B20" does not pass for "A1:B2".
    ASSERT_TRUE(waitFor(app, QStringLiteral("text"), QStringLiteral("数据范围"),
                        [&](const AtspiNode& field) { return field.text == range; }))
        << (screenshot(QStringLiteral("chart-form-failed")), dump(app));
}
