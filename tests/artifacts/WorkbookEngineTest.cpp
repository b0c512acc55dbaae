/*
 * Runs WorkbookEngine::run() against helper programs and checks both sides of the exchange: the
 * JSON request that the helper reads from its standard input, and the Result or Failure made from
 * its output and its way of ending. Most helpers are small shell scripts written into a
 * ProjectTree, each acting out one answer or one fault. failureOf() turns a run into its failure
 * sentence, so faults can be compared as text. The last test uses the real helper on a generated
 * workbook.
 */
#include "ArtifactTesting.h"
#include "FakeHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>

namespace {

using namespace std::chrono_literals;

// Two kinds of fault are kept apart: this sentence is for a helper that is not there or may not be
// executed, the next for one that started but gave no usable answer.
const QString notFound = QStringLiteral("找不到工作簿组件，请重新安装 Zorvel Tamsel。");
const QString incomplete = QStringLiteral("工作簿组件未完成操作。原文件未保存这次修改。");

// The shell helpers throw the request away or store it unread, so no file needs to exist at this
// path.
WorkbookEngine::Request readRequest() {
    return {.operation = QStringLiteral("read"), .path = QStringLiteral("/tmp/a.xlsx")};
}

// The failure sentence of a run, or "" when it returned a result.
QString failureOf(const WorkbookEngine::Helper& helper,
                  const WorkbookEngine::Request& request = readRequest()) {
    try {
        WorkbookEngine::run(request, helper);
        return {};
    } catch (const WorkbookEngine::Failure& failure) {
        return failure.message();
    }
}

TEST(WorkbookEngine, HelperIsLookedForBesideTheApplicationOnly) {
    EXPECT_EQ(WorkbookEngine::installedHelper(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/ZorvelWorkbook"));
    // The test program's folder holds no helper, whatever PATH or the working folder hold.
    EXPECT_EQ(failureOf({}), notFound);
}

TEST(WorkbookEngine, RequestCarriesAllThirteenMembersInOrder) {
    ProjectTree tree;
    const QString helper = fake_helpers::shell(tree, QStringLiteral("record"),
                                               "cat > \"${0%/*}/request.json\"\necho '{}'");
    // Five text members are left unset and must still be sent, as empty strings. The column is
    // 2^53 + 1, which a double cannot hold: passed through one it would come out as
    // 9007199254740992. The test therefore compares the text that was sent and not decoded
    // numbers.
    WorkbookEngine::Request request{.operation = QStringLiteral("edit"),
                                    .path = QStringLiteral("/项目/表.xlsx"),
                                    .sheet = QStringLiteral("数据"),
                                    .cell = QStringLiteral("B2"),
                                    .value = QStringLiteral("a\"b\\c\n<&>\x01"),
                                    .kind = QStringLiteral("text"),
                                    .row = -7,
                                    .column = 9'007'199'254'740'993};
    WorkbookEngine::run(request, {.program = helper});

    const std::string sent =
        contents(tree.path(QStringLiteral("helpers/request.json"))).toStdString();
    EXPECT_EQ(sent, std::string(R"({"operation":"edit","path":"/项目/表.xlsx","output":"",)"
                                R"("previous":"","sheet":"数据","cell":"B2",)"
                                R"("value":"a\"b\\c\n<&>\u0001","kind":"text","range":"",)"
                                R"("group":"","measure":"","row":-7,"column":9007199254740993})"));
    const QJsonObject decoded = QJsonDocument::fromJson(QByteArray::fromStdString(sent)).object();
    EXPECT_EQ(decoded.value(QStringLiteral("value")).toString(), request.value);
    EXPECT_EQ(decoded.size(), 13);
}

TEST(WorkbookEngine, DecodesEveryMemberAndIgnoresUnknownOnes) {
    ProjectTree tree;
    const QString helper = fake_helpers::shell(tree, QStringLiteral("answer"), R"(cat >/dev/null
cat <<'END'
{"sheets":["数据","备注"],"sheet":"数据","columns":["A","B"],"extra":{"x":[1,2]},
 "rows":[[{"value":"5","editable":"5","kind":"number","formula":null},
          {"value":"10","formula":"B2*2","editable":"","kind":"number","style":1}]],
 "result":"已保存","changes":[{"sheet":"数据","cell":"B2","before":"5","after":"6"}],
 "total":1500,"error":null}
END)");
    const WorkbookEngine::Result result = WorkbookEngine::run(readRequest(), {.program = helper});
    EXPECT_EQ(result.sheets, QStringList({QStringLiteral("数据"), QStringLiteral("备注")}));
    EXPECT_EQ(result.sheet, QStringLiteral("数据"));
    EXPECT_EQ(result.columns, QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_TRUE(result.rows.has_value());
    // The expected cells list value, formula, editable and kind in that order, while the second
    // cell of the answer has its members in another order, so they are matched by name. A null
    // formula becomes an empty optional, and so does the null error.
    EXPECT_EQ(*result.rows,
              (QList<QList<WorkbookEngine::Cell>>{{{QStringLiteral("5"), std::nullopt,
                                                    QStringLiteral("5"), QStringLiteral("number")},
                                                   {QStringLiteral("10"), QStringLiteral("B2*2"),
                                                    QString(), QStringLiteral("number")}}}));
    EXPECT_EQ(result.result, QStringLiteral("已保存"));
    EXPECT_EQ(result.changes,
              (QList<WorkbookEngine::Change>{{QStringLiteral("数据"), QStringLiteral("B2"),
                                              QStringLiteral("5"), QStringLiteral("6")}}));
    EXPECT_EQ(result.total, 1500);
    EXPECT_FALSE(result.error.has_value());
}

TEST(WorkbookEngine, EmptyAnswerIsAResultWithNothingFilled) {
    ProjectTree tree;
    const QString helper =
        fake_helpers::shell(tree, QStringLiteral("empty"), "cat >/dev/null\necho '{}'");
    const WorkbookEngine::Result result = WorkbookEngine::run(readRequest(), {.program = helper});
    // Each member is an optional, so this tells "not sent" from "sent but empty", which a
    // comparison with empty values could not do.
    EXPECT_FALSE(result.error || result.sheets || result.sheet || result.columns || result.rows ||
                 result.result || result.changes || result.total);
}

TEST(WorkbookEngine, FakeHelpersThatFailGiveTheirSentence) {
    // Nothing leaves the place empty. Script goes through shell(), which adds the "#!/bin/sh"
    // line. Raw writes the bytes as they are, so the system finds no interpreter line in them.
    enum Kind { Nothing, Script, Raw };
    struct Case {
        const char* name;
        Kind kind;
        QByteArray body;
        mode_t mode;
        QString expected; // a text ending in "：" is a prefix of the system's error
    };
    // The scripts first read the whole request, so that a failed write cannot be the cause of the
    // sentence. "exit 3" and "killed" print a valid answer before they end, which shows that the
    // exit status outweighs the output. An error text is passed on word for word, but an empty one
    // counts as incomplete even beside a result. Null is accepted for a formula in the test above,
    // but not for a cell's value.
    const Case cases[] = {
        {"missing", Nothing, {}, 0755, notFound},
        {"not executable", Script, "cat >/dev/null; echo '{}'", 0644, notFound},
        {"not a program", Raw,
         "\x7f"
         "ELF?",
         0755, QStringLiteral("无法启动工作簿组件：")},
        {"exit 3", Script, "cat >/dev/null; echo '{\"result\":\"ok\"}'; exit 3", 0755, incomplete},
        {"killed", Script, "cat >/dev/null; echo '{}'; kill -9 $$", 0755, incomplete},
        {"no output", Script, "cat >/dev/null", 0755, incomplete},
        {"not json", Script, "cat >/dev/null; echo 'Segmentation fault'", 0755, incomplete},
        {"array", Script, "cat >/dev/null; echo '[]'", 0755, incomplete},
        {"trailing data", Script, "cat >/dev/null; echo '{} {}'", 0755, incomplete},
        {"error only", Script, "cat >/dev/null; echo '{\"error\":\"找不到指定工作表。\"}'", 0755,
         QStringLiteral("找不到指定工作表。")},
        {"empty error", Script, "cat >/dev/null; echo '{\"error\":\"\",\"result\":\"ok\"}'", 0755,
         incomplete},
        {"cell without editable", Script,
         "cat >/dev/null; echo '{\"rows\":[[{\"value\":\"1\",\"kind\":\"number\"}]]}'", 0755,
         incomplete},
        {"change without after", Script,
         "cat >/dev/null; echo '{\"changes\":[{\"sheet\":\"a\",\"cell\":\"B2\",\"before\":\"\"}]}'",
         0755, incomplete},
        {"null required member", Script,
         "cat >/dev/null; echo "
         "'{\"rows\":[[{\"value\":null,\"editable\":\"\",\"kind\":\"text\"}]]}'",
         0755, incomplete},
        {"total as text", Script, "cat >/dev/null; echo '{\"total\":\"3\"}'", 0755, incomplete},
        {"total as fraction", Script, "cat >/dev/null; echo '{\"total\":1.5}'", 0755, incomplete},
        {"sheets with a number", Script, "cat >/dev/null; echo '{\"sheets\":[\"a\",1]}'", 0755,
         incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTree tree;
        const QString program = tree.path(QStringLiteral("helpers/ZorvelWorkbook"));
        if (c.kind == Script)
            fake_helpers::shell(tree, QStringLiteral("ZorvelWorkbook"), c.body, c.mode);
        if (c.kind == Raw) {
            tree.file(QStringLiteral("helpers/ZorvelWorkbook"), c.body);
            ::chmod(QFile::encodeName(program).constData(), c.mode);
        }
        const QString failure = failureOf({.program = program});
        // The system's own error text follows the colon and may differ between machines, so only
        // the part before it is compared.
        if (c.expected.endsWith(u'：'))
            EXPECT_TRUE(failure.startsWith(c.expected)) << failure.toStdString();
        else
            EXPECT_EQ(failure, c.expected);
    }
}

TEST(WorkbookEngine, FolderAtTheHelpersPlaceIsNotAHelper) {
    ProjectTree tree;
    // Folders normally have execute bits, so a test of those bits alone would accept this one as a
    // program.
    EXPECT_EQ(failureOf({.program = tree.folder(QStringLiteral("ZorvelWorkbook"))}), notFound);
}

TEST(WorkbookEngine, HelperThatNeverEndsIsKilledAtTheTimeLimit) {
    ProjectTree tree;
    // The script stores its process number and then becomes sleep through exec, which keeps that
    // number. Without exec, sleep would be a child with another number, and the check at the end
    // would say nothing about it.
    const QString pidFile = tree.path(QStringLiteral("helpers/pid"));
    const QString helper = fake_helpers::shell(tree, QStringLiteral("hang"),
                                               "echo $$ > \"${0%/*}/pid\"\nexec sleep 600");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf({.program = helper, .timeLimit = 300ms}), incomplete);
    // The lower bound shows that the engine waited for the limit, the upper one that it did not
    // wait for the 600 seconds of sleep.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 10'000);
    // toInt() gives 0 if the file is missing or holds no number. The test must stop then, because
    // kill() with 0 addresses the test's own process group. Signal 0 only asks whether the process
    // exists, and one that has ended but was not waited for still does.
    const pid_t pid = contents(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Killed and reaped: no such process is left.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(WorkbookEngine, HelperThatRefusesTheRequestFailsInsteadOfAnswering) {
    ProjectTree tree;
    // Stops reading at once; the request is larger than a pipe holds, so writing it fails.
    const QString helper =
        fake_helpers::shell(tree, QStringLiteral("deaf"), "exec 0<&-\nsleep 0.5\necho '{}'");
    WorkbookEngine::Request request = readRequest();
    // By the time the script prints its valid answer the request has failed to reach it, and the
    // failed write must win. Writing to a pipe without a reader also raises SIGPIPE, which by
    // default ends the process, so the engine has to get its sentence out without the test program
    // dying of it.
    request.value = QString(2'000'000, u'x');
    EXPECT_TRUE(failureOf({.program = helper}, request)
                    .startsWith(QStringLiteral("无法把操作交给工作簿组件：")));
}

TEST(WorkbookEngine, RealHelperReadsAPage) {
    ProjectTree tree;
    const QString book = fake_helpers::workbook(tree, QStringLiteral("book.xlsx"));
    WorkbookEngine::Request request{.operation = QStringLiteral("read"), .path = book};
    const WorkbookEngine::Result page =
        WorkbookEngine::run(request, {.program = fake_helpers::realHelper});
    EXPECT_EQ(page.sheets, QStringList({QStringLiteral("数据"), QStringLiteral("备注")}));
    EXPECT_EQ(page.sheet, QStringLiteral("数据"));
    ASSERT_TRUE(page.rows.has_value());
    // The page has its full 40 rows and 16 columns although the sheet fills only three rows, so
    // the rest is padding. Indexes start at 0: at(1).at(1) is B2 and at(1).at(2) is C2, whose
    // formula comes without its equals sign.
    ASSERT_EQ(page.rows->size(), 40);
    ASSERT_EQ(page.rows->at(1).size(), 16);
    EXPECT_EQ(page.rows->at(1).at(1).editable, QStringLiteral("5"));
    EXPECT_EQ(page.rows->at(1).at(1).kind, QStringLiteral("number"));
    EXPECT_FALSE(page.rows->at(1).at(1).formula.has_value());
    EXPECT_EQ(page.rows->at(1).at(2).formula, QStringLiteral("B2*2"));

    // The helper itself is present and starts, so a missing workbook has a sentence of its own,
    // unlike the two at the top for a missing or failing helper.
    request.path = tree.path(QStringLiteral("missing.xlsx"));
    EXPECT_EQ(failureOf({.program = fake_helpers::realHelper}, request),
              QStringLiteral("工作簿不可读取。"));
}

} // namespace
