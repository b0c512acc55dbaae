/*
 * Runs ArtifactLibrary's workbook read, save and compare through a helper process and checks what
 * they leave on disk. A test writes a workbook into a temporary project, calls store() to build a
 * library around a small Python helper, then awaits the library's coroutine. The digest returned
 * by a read, or computed from known bytes, is passed to the save and ties that save to the content
 * the caller saw. Afterwards the tests look at the live file, the history manifest, the version
 * files and the list of helper runs. store() has to come before history() or recorded(), which use
 * the library it creates.
 */
#include "ArtifactTesting.h"
#include "FileSizeLimit.h"
#include "FakeHelpers.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace std::chrono_literals;

// The same sentence is expected in two situations: the caller's digest no longer fits the file, so
// no helper starts, and the file changes while the helper is running. It serves reads as well as
// saves.
const QString changedMeanwhile =
    QStringLiteral("工作簿已被其他操作改动。请重新载入，再保存您的修改。");
// The folder name is not ASCII, so tests using it also send such a path through the JSON request
// and use it as the manifest key.
const QString relative = QStringLiteral("表/book.xlsx");

WorkbookEngine::Request readPage() {
    return {.operation = QStringLiteral("read"), .sheet = QStringLiteral("数据")};
}

// B2 is the second row and second column, so after a read the same cell is found at
// rows->at(1).at(1).
WorkbookEngine::Request edit(const QString& value) {
    return {.operation = QStringLiteral("edit"),
            .sheet = QStringLiteral("数据"),
            .cell = QStringLiteral("B2"),
            .value = value,
            .kind = QStringLiteral("number")};
}

// Gives an empty string when the task succeeds, so comparing the result with an expected message
// also fails if no failure was thrown. Exceptions of other types pass through to the test
// framework.
template <typename T> QString failureOf(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
        return {};
    } catch (const WorkbookEngine::Failure& failure) {
        return failure.message();
    }
}

// A project with one workbook at `relative` and a store whose helper a test chooses. Every test
// ends with no staging file left beside the workbook.
class WorkbookStore : public ::testing::Test {
protected:
    WorkbookStore()
        : workspace(ArtifactWorkspace::forProject(QStringLiteral("alice"),
                                                  tree.folder(QStringLiteral("project")))) {}

    // Runs while `tree` still exists. A test that never created the workbook's folder passes too,
    // because listing a folder that does not exist gives an empty list.
    void TearDown() override { EXPECT_EQ(stagingLeft(), QStringList()); }

    // Replaces the library, so a reference from an earlier call must not be used again. The
    // support folder stays the same across calls. The long default limit keeps a slow machine from
    // failing tests that are not about time.
    ArtifactLibrary& store(const QString& helper, std::chrono::milliseconds timeLimit = 2min) {
        m_store = std::make_unique<ArtifactLibrary>(tree.path(QStringLiteral("support")),
                                                    WorkbookEngine::Helper{helper, timeLimit});
        return *m_store;
    }

    QString live() const { return tree.path(QStringLiteral("project/") + relative); }
    // Dereferences m_store, so store() must have been called in the test first.
    QString history(const QString& file) const {
        return m_store->workspaceFolder(workspace) + u'/' + file;
    }

    // `ls -a` of the workbook's folder, staging files only.
    QStringList stagingLeft() const {
        // The staging names start with a dot and would be left out without the Hidden flag; System
        // also brings in entries such as broken links.
        return QDir(QFileInfo(live()).path())
            .entryList({QStringLiteral(".zorvel-workbook-*")},
                       QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    // The recorded versions of the workbook, oldest first, as "reason digest".
    QStringList recorded() const {
        // Before the first version is recorded there is no manifest, and that counts as an empty
        // history rather than an error.
        if (!QFileInfo::exists(history(QStringLiteral("index.json"))))
            return {};
        const auto manifest = ArtifactLibrary::Manifest::decode(
            contents(history(QStringLiteral("index.json"))), QString());
        QStringList versions;
        // value() gives an empty list for a path the manifest does not know, so the result is
        // empty then as well.
        for (const auto& version : manifest.paths.value(relative))
            versions.append(version.reason + u' ' + version.digest);
        return versions;
    }

    // The operations the stand-in helpers were started for.
    QStringList runs() const {
        // Holds one operation per line. No file means that no helper was started. Skipping empty
        // parts drops the one after a final newline: "read\nedit\n" gives two entries, not three.
        const QString file = tree.path(QStringLiteral("helpers/runs"));
        if (!QFileInfo::exists(file))
            return {};
        return QString::fromUtf8(contents(file)).split(u'\n', Qt::SkipEmptyParts);
    }

    // Builds the same "reason digest" form as recorded(), so expected and actual histories can be
    // compared as plain lists.
    static QString entry(const QString& reason, const QByteArray& bytes) {
        return reason + u' ' + ArtifactWorkspace::hash(bytes);
    }

    // The constructor builds `workspace` from a folder in `tree`, so `tree` must be declared
    // first. Destruction runs the other way: the library goes first, while its folders are still
    // there.
    ProjectTree tree;
    ArtifactWorkspace workspace;

private:
    std::unique_ptr<ArtifactLibrary> m_store;
};

TEST_F(WorkbookStore, ReadHandsBackTheAnswerAndTheDigestOfTheLiveFile) {
    tree.file(QStringLiteral("project/") + relative, "workbook bytes");
    // The script saves the request next to itself, where the test picks it up as
    // helpers/request.json. It also returns the path it was given as the sheet name, which lets
    // the answer show that the helper received the full path of the live file.
    ArtifactLibrary& library = store(fake_helpers::python(tree, QStringLiteral("read"), R"(
json.dump(request, open(os.path.dirname(os.path.abspath(__file__)) + '/request.json', 'w'))
print(json.dumps({'sheet': request['path']})))"));
    WorkbookEngine::Request request = readPage();
    // Two different values, neither of them the default 1, so swapped or dropped fields would show
    // up below.
    request.row = 41;
    request.column = 17;
    const ArtifactLibrary::WorkbookRead read =
        await(library.readWorkbook(relative, workspace, request));
    EXPECT_EQ(read.result.sheet, live());
    EXPECT_EQ(read.digest, ArtifactWorkspace::hash("workbook bytes"));

    const QJsonObject sent =
        QJsonDocument::fromJson(contents(tree.path(QStringLiteral("helpers/request.json"))))
            .object();
    EXPECT_EQ(sent.value(QStringLiteral("sheet")).toString(), QStringLiteral("数据"));
    EXPECT_EQ(sent.value(QStringLiteral("row")).toInt(), 41);
    EXPECT_EQ(sent.value(QStringLiteral("column")).toInt(), 17);
    // A read produces no new workbook, so the helper is given no output path, and the history
    // stays empty.
    EXPECT_EQ(sent.value(QStringLiteral("output")).toString(), QString());
    EXPECT_EQ(recorded(), QStringList());
}

TEST_F(WorkbookStore, ReadOfAWorkbookChangedWhileTheHelperRunsFails) {
    tree.file(QStringLiteral("project/") + relative, "workbook bytes");
    // The helper adds a byte to the workbook before it answers. The content from before the run
    // and after it then differ, and the read must fail instead of pairing the answer with a digest
    // of other bytes.
    ArtifactLibrary& library = store(fake_helpers::python(tree, QStringLiteral("touch"), R"(
open(request['path'], 'ab').write(b'!')
print('{}'))"));
    EXPECT_EQ(failureOf(library.readWorkbook(relative, workspace, readPage())), changedMeanwhile);
}

TEST_F(WorkbookStore, FailedSavesLeaveWorkbookAndHistoryAsTheyWere) {
    const QByteArray old = "old workbook";
    // `body` is the Python code the helper runs, with the decoded request at hand as `request`.
    struct Case {
        const char* name;
        QByteArray body;
        QString expected;                // a text ending in "：" is a prefix
        std::optional<QString> digest{}; // the caller's expected digest; default: the live file's
    };
    // The first six cases start the helper and fail at different points: an error answer, no
    // output, an output that is only a link, a bad exit status, running past the time limit, and a
    // change to the live file. The flush in the sleeping case puts its partial file on disk before
    // the helper is stopped. The last two carry their own digest and must fail before a helper
    // starts.
    const Case cases[] = {
        {"helper error after a partial file",
         "open(request['output'], 'wb').write(b'PK')\n"
         "print(json.dumps({'error': '单元格内容太长。'}))",
         QStringLiteral("单元格内容太长。")},
        {"no staging file", "print(json.dumps({'result': 'ok'}))", QStringLiteral("无法读取“")},
        {"staging file is a link to the workbook",
         "os.symlink(request['path'], request['output'])\nprint(json.dumps({'result': 'ok'}))",
         QStringLiteral("无法读取“")},
        {"complete file but bad exit",
         "open(request['output'], 'wb').write(b'new workbook')\nprint('{}')\nsys.exit(1)",
         QStringLiteral("工作簿组件未完成操作。原文件未保存这次修改。")},
        {"never ends after starting the file",
         "f = open(request['output'], 'wb')\nf.write(b'PK')\nf.flush()\n"
         "import time\ntime.sleep(600)",
         QStringLiteral("工作簿组件未完成操作。原文件未保存这次修改。")},
        {"workbook changed by another program",
         "open(request['output'], 'wb').write(b'new workbook')\n"
         "open(request['path'], 'ab').write(b' and the agent')\n"
         "print(json.dumps({'result': 'ok'}))",
         changedMeanwhile},
        {"stale digest", "print('{}')", changedMeanwhile, ArtifactWorkspace::hash("older")},
        {"empty digest", "print('{}')", changedMeanwhile, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One case appends to the live workbook. Without writing the old content again, the next
        // round would start from other bytes and hash(old) would no longer be the live digest.
        tree.file(QStringLiteral("project/") + relative, old);
        // Runs add up in this file, so it is cleared to count this round alone.
        QFile::remove(tree.path(QStringLiteral("helpers/runs")));
        // Two seconds end the sleeping case soon; the other bodies have to finish within the same
        // limit.
        ArtifactLibrary& library =
            store(fake_helpers::python(tree, QStringLiteral("helper"), c.body), 2s);
        // An empty QString still counts as a value here, so value_or passes the empty digest on
        // instead of replacing it with the live one.
        const bool stale = c.digest.has_value();
        const QString failure =
            failureOf(library.updateWorkbook(relative, workspace, edit(QStringLiteral("6")),
                                             c.digest.value_or(ArtifactWorkspace::hash(old))));
        // An expected text that ends in the opening quote is compared only as a prefix, since the
        // table does not spell out the name that follows the quote.
        if (c.expected.endsWith(u'“'))
            EXPECT_TRUE(failure.startsWith(c.expected)) << failure.toStdString();
        else
            EXPECT_EQ(failure, c.expected);
        // With a digest that does not fit, the save must stop before it starts the helper;
        // otherwise there is exactly one "edit" run.
        EXPECT_EQ(runs(), stale ? QStringList() : QStringList{QStringLiteral("edit")});
        // Recognised by the start of its name, so renaming that case means changing this test too.
        // The other program's bytes must survive: neither the old nor the new content may be put
        // over them.
        if (QByteArray(c.name).startsWith("workbook changed"))
            EXPECT_EQ(contents(live()), old + " and the agent");
        else
            EXPECT_EQ(contents(live()), old);
        // Even the "编辑前" backup must not be recorded when the save fails, neither in the manifest
        // nor as a version file.
        EXPECT_EQ(recorded(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(history(QStringLiteral("versions"))));
        // TearDown looks only once, after the last round; checking here ties a leftover file to
        // the case that made it.
        EXPECT_EQ(stagingLeft(), QStringList());
    }
}

TEST_F(WorkbookStore, NewContentIsRecordedUnderTheOperationsReason) {
    tree.file(QStringLiteral("project/") + relative, "v0");
    // Appends one character to the workbook, so each save has new content.
    ArtifactLibrary& library = store(fake_helpers::python(tree, QStringLiteral("append"), R"(
open(request['output'], 'wb').write(open(request['path'], 'rb').read() + b'+')
print(json.dumps({'result': request['operation']})))"));
    // Follows what the workbook should contain: "v0", then "v0+", then "v0++". Its hash is also
    // the digest that the next save has to present.
    QByteArray content = "v0";
    for (const char* operation : {"chart", "pivot"}) {
        WorkbookEngine::Request request{.operation = QString::fromLatin1(operation)};
        const WorkbookEngine::Result result = await(
            library.updateWorkbook(relative, workspace, request, ArtifactWorkspace::hash(content)));
        // The helper echoes the operation, so this shows that its answer reaches the caller of
        // updateWorkbook.
        EXPECT_EQ(result.result, request.operation);
        content += '+';
        EXPECT_EQ(contents(live()), content);
    }
    // The second save's old content is already the newest version: no second "编辑前".
    EXPECT_EQ(recorded(), QStringList({entry(QStringLiteral("编辑前"), "v0"),
                                       entry(QStringLiteral("创建图表"), "v0+"),
                                       entry(QStringLiteral("创建数据透视表"), "v0++")}));
}

TEST_F(WorkbookStore, UnchangedContentRecordsOnlyTheBackup) {
    tree.file(QStringLiteral("project/") + relative, "same");
    ArtifactLibrary& library = store(fake_helpers::python(tree, QStringLiteral("copy"), R"(
open(request['output'], 'wb').write(open(request['path'], 'rb').read())
print(json.dumps({'result': 'ok'})))"));
    await(library.updateWorkbook(relative, workspace, edit(QStringLiteral("5")),
                                 ArtifactWorkspace::hash("same")));
    // The output has the same digest as the backup just recorded, so no "编辑单元格" entry follows it.
    EXPECT_EQ(recorded(), QStringList({entry(QStringLiteral("编辑前"), "same")}));
}

TEST_F(WorkbookStore, ManifestThatCannotBeWrittenAfterTheMoveSaysTheWorkbookWasSaved) {
    tree.file(QStringLiteral("project/") + relative, "old");
    // A file size limit is inherited by child processes. The script lifts it for itself, so that
    // the limit set below hits the library's own writes and not the helper's output.
    ArtifactLibrary& library = store(fake_helpers::python(tree, QStringLiteral("limited"), R"(
import resource
resource.setrlimit(resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
open(request['output'], 'wb').write(b'new')
print(json.dumps({'result': 'ok'})))"));
    // A history in which both contents are stored and "old" is the newest version: the save then
    // writes no version file, and only its last manifest write grows the manifest.
    const QString folder = library.workspaceFolder(workspace);
    ArtifactLibrary::Manifest manifest;
    // The order matters. With "old" newest, the backup step has nothing to add; "new" is stored
    // but not newest, so the save still has to append an entry for it.
    library.record("new", relative, QStringLiteral("任务后"), folder, manifest);
    library.record("old", relative, QStringLiteral("任务后"), folder, manifest);
    // Both the save and recorded() work from index.json, so the manifest has to be on disk before
    // `before` is taken.
    library.writeManifest(manifest, folder);
    const QStringList before = recorded();

    QString failure;
    {
        // Leaves room for the present manifest plus 40 bytes. Writing it unchanged would fit,
        // while the test counts on one more entry being larger than that. The inner block ends the
        // limit before the checks run.
        const FileSizeLimit limit(
            rlim_t(QFileInfo(history(QStringLiteral("index.json"))).size() + 40));
        failure = failureOf(library.updateWorkbook(relative, workspace, edit(QStringLiteral("6")),
                                                   ArtifactWorkspace::hash("old")));
    }
    EXPECT_EQ(failure, QStringLiteral("工作簿已保存，但未能登记新版本。编辑前的备份仍在，"
                                      "可刷新成果面板后重试登记。"));
    // The move is not undone when the manifest write fails: the workbook holds the new bytes,
    // while the manifest on disk is still the earlier, readable one.
    EXPECT_EQ(contents(live()), QByteArray("new"));
    EXPECT_EQ(recorded(), before);
}

TEST_F(WorkbookStore, CompareRunsDiffOnTheTwoVersionFiles) {
    // The branch depends on `previous`, so the same helper can answer with a change or with an
    // error, according to the earlier file's name.
    ArtifactLibrary& library = store(fake_helpers::python(tree, QStringLiteral("diff"), R"(
json.dump(request, open(os.path.dirname(os.path.abspath(__file__)) + '/request.json', 'w'))
if request['previous'].endswith('bad.xlsx'):
    print(json.dumps({'error': '工作表超过 10,000 行。请用外部表格软件比较这个版本。'}))
else:
    print(json.dumps({'changes': [{'sheet': '数据', 'cell': 'B2', 'before': '5', 'after': '6'}],
                      'total': 1})))"));
    // These are only paths and no files are created: the fake helper looks at the names without
    // opening them.
    const QString before = tree.path(QStringLiteral("support/versions/aaa.xlsx"));
    const QString after = tree.path(QStringLiteral("support/versions/bbb.xlsx"));
    const WorkbookEngine::Result result =
        await(library.compareWorkbooks(QUrl::fromLocalFile(before), QUrl::fromLocalFile(after)));
    EXPECT_EQ(result.total, 1);
    EXPECT_EQ(result.changes,
              (QList<WorkbookEngine::Change>{{QStringLiteral("数据"), QStringLiteral("B2"),
                                              QStringLiteral("5"), QStringLiteral("6")}}));
    const QJsonObject sent =
        QJsonDocument::fromJson(contents(tree.path(QStringLiteral("helpers/request.json"))))
            .object();
    // The whole object is compared, so a field added to the request has to be added here too. The
    // newer version travels as `path` and the earlier one as `previous`; swapping them would turn
    // around before and after in the answer. Unset texts are sent as empty strings, row and column
    // as 1.
    EXPECT_EQ(sent, (QJsonObject{{QStringLiteral("operation"), QStringLiteral("diff")},
                                 {QStringLiteral("path"), after},
                                 {QStringLiteral("output"), QString()},
                                 {QStringLiteral("previous"), before},
                                 {QStringLiteral("sheet"), QString()},
                                 {QStringLiteral("cell"), QString()},
                                 {QStringLiteral("value"), QString()},
                                 {QStringLiteral("kind"), QString()},
                                 {QStringLiteral("range"), QString()},
                                 {QStringLiteral("group"), QString()},
                                 {QStringLiteral("measure"), QString()},
                                 {QStringLiteral("row"), 1},
                                 {QStringLiteral("column"), 1}}));

    // The error text from the helper's answer becomes the failure's message word for word.
    EXPECT_EQ(failureOf(library.compareWorkbooks(
                  QUrl::fromLocalFile(tree.path(QStringLiteral("bad.xlsx"))),
                  QUrl::fromLocalFile(after))),
              QStringLiteral("工作表超过 10,000 行。请用外部表格软件比较这个版本。"));
}

// The real helper, behind a stand-in that notes each run.
class RealWorkbookStore : public WorkbookStore {
protected:
    // Keeps the bytes of the freshly made workbook, so that tests can tell the first state from
    // later ones after the live file has been replaced.
    void SetUp() override {
        original = contents(fake_helpers::workbook(tree, QStringLiteral("project/") + relative));
    }

    QByteArray original;
};

TEST_F(RealWorkbookStore, EditReplacesTheWorkbookAndRecordsBothStates) {
    ArtifactLibrary& library = store(fake_helpers::python(tree, QStringLiteral("real"), "real()"));
    const ArtifactLibrary::WorkbookRead first =
        await(library.readWorkbook(relative, workspace, readPage()));
    EXPECT_EQ(first.digest, ArtifactWorkspace::hash(original));
    // Indexes count from zero and the page starts at row 1, column 1, so this is B2, the cell that
    // edit() writes.
    EXPECT_EQ(first.result.rows->at(1).at(1).editable, QStringLiteral("5"));

    const WorkbookEngine::Result saved =
        await(library.updateWorkbook(relative, workspace, edit(QStringLiteral("6")), first.digest));
    // A result that is absent is treated like an empty one, and both fail.
    EXPECT_FALSE(saved.result.value_or(QString()).isEmpty());
    const QByteArray edited = contents(live());
    EXPECT_NE(edited, original);
    // The file now in place is a new one, and it must not keep a stricter mode such as temporary
    // files often have.
    EXPECT_EQ(modeOf(live()), mode_t(0644));
    EXPECT_EQ(recorded(), QStringList({entry(QStringLiteral("编辑前"), original),
                                       entry(QStringLiteral("编辑单元格"), edited)}));

    const ArtifactLibrary::WorkbookRead second =
        await(library.readWorkbook(relative, workspace, readPage()));
    // The digest has moved on with the content; from here on only this one fits the live file.
    EXPECT_EQ(second.digest, ArtifactWorkspace::hash(edited));
    EXPECT_EQ(second.result.rows->at(1).at(1).editable, QStringLiteral("6"));

    // A save from the page read before the first save must not overwrite it.
    EXPECT_EQ(failureOf(library.updateWorkbook(relative, workspace, edit(QStringLiteral("7")),
                                               first.digest)),
              changedMeanwhile);
    // There is no second "edit": the outdated digest was refused before the helper started.
    EXPECT_EQ(runs(), QStringList({QStringLiteral("read"), QStringLiteral("edit"),
                                   QStringLiteral("read")}));
    EXPECT_EQ(contents(live()), edited);
    EXPECT_EQ(recorded().size(), 2);
}

TEST_F(RealWorkbookStore, ComparingTheVersionsOfAnEditFindsTheOneCell) {
    // Uses the real helper directly, so no runs are noted and runs() would stay empty here.
    ArtifactLibrary& library = store(fake_helpers::realHelper);
    const QString digest = await(library.readWorkbook(relative, workspace, readPage())).digest;
    await(library.updateWorkbook(relative, workspace, edit(QStringLiteral("6")), digest));
    const QString folder = library.workspaceFolder(workspace);
    const QList<ArtifactLibrary::Version> versions =
        library.loadManifest(folder).paths.value(relative);
    // Stops the test before the indexes below could go past the end. Versions are stored oldest
    // first: 0 is the backup, 1 the edited workbook.
    ASSERT_EQ(versions.size(), 2);
    const QUrl before = await(library.versionURL(versions[0], relative, workspace));
    const QUrl after = await(library.versionURL(versions[1], relative, workspace));

    const WorkbookEngine::Result result = await(library.compareWorkbooks(before, after));
    EXPECT_EQ(result.total, 1);
    EXPECT_EQ(result.changes,
              (QList<WorkbookEngine::Change>{{QStringLiteral("数据"), QStringLiteral("B2"),
                                              QStringLiteral("5"), QStringLiteral("6")}}));
    // A version compared with itself still goes to the helper, which finds nothing.
    const WorkbookEngine::Result same = await(library.compareWorkbooks(after, after));
    // "No differences" arrives as absent fields, not as a total of 0 with an empty list.
    EXPECT_FALSE(same.total || same.changes || same.error);
}

TEST_F(RealWorkbookStore, HelperThatChangesTheWorkbookLeavesItsChangeAndRecordsNothing) {
    // real() first writes a proper output file, and only then does the script touch the live
    // workbook. The save must therefore compare the workbook again after the helper has ended,
    // although the helper itself succeeded.
    ArtifactLibrary& library = store(fake_helpers::python(tree, QStringLiteral("meddle"), R"(
real()
open(request['path'], 'ab').write(b'\0'))"));
    EXPECT_EQ(failureOf(library.updateWorkbook(relative, workspace, edit(QStringLiteral("6")),
                                               ArtifactWorkspace::hash(original))),
              changedMeanwhile);
    // Adding the character '\0' appends one zero byte; a string literal "\0" would append nothing.
    EXPECT_EQ(contents(live()), original + '\0');
    EXPECT_EQ(recorded(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(history(QStringLiteral("versions"))));
}

} // namespace
