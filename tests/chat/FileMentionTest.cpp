/*
 * Checks how an "@" mention in a draft is recognised, searched for and chosen from a list. The
 * token cases work on plain strings and caret offsets, while the search cases build a small tree
 * in a temporary folder and compare the paths found, relative to that folder. The later cases
 * drive the list object: setSearch starts a search, searchFinished announces its result, and key
 * presses then move the index or run a callback, which the helper records as a string so that
 * order can be compared.
 */
#include "FileMention.h"
#include "FileMentions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

std::optional<FileMention> tokenAt(const QString& text, qsizetype caret, qsizetype length = 0) {
    return FileMention::at({caret, length}, text);
}

FileMention token(qsizetype location, qsizetype length, const QString& query) {
    return {location, length, query};
}

} // namespace

// The range runs from the nearest sign before the caret to the end of the tail, but the query
// stops at the caret: "@mainfile" with the caret at 5 gives length 9 and query "main". A letter,
// digit, full stop, underscore or hyphen right before the sign rules it out, so a mail address is
// no mention. Chinese text is accepted before the caret yet ends the tail after it. Offsets count
// UTF-16 units, which is why "@😀" has length 3.
TEST(FileMention, TokenRuleCases) {
    const QString email = QStringLiteral("me@example.com");
    const struct {
        const char* name;
        QString text;
        qsizetype caret;
        qsizetype length;
        std::optional<FileMention> expected;
    } cases[] = {
        {"caret at 0", "@a", 0, 0, std::nullopt},
        {"a selection", "@ab", 3, 1, std::nullopt},
        {"caret beyond the text", "@a", 3, 0, std::nullopt},
        {"sign alone", "@", 1, 0, token(0, 1, "")},
        {"path after a blank", "see @src/ma", 11, 0, token(4, 7, "src/ma")},
        {"tail after the caret", "@mainfile", 5, 0, token(0, 9, "main")},
        {"non-ASCII ends the tail", "@ab报告", 3, 0, token(0, 3, "ab")},
        {"comma ends the tail", "@ab,cd", 3, 0, token(0, 3, "ab")},
        {"after a letter", email, 10, 0, std::nullopt},
        {"after a digit", "a1@x", 4, 0, std::nullopt},
        {"after a full stop", "a.@x", 4, 0, std::nullopt},
        {"after an underscore", "_@x", 3, 0, std::nullopt},
        {"after a hyphen", "-@x", 3, 0, std::nullopt},
        {"after a line break", "a\n@x", 4, 0, token(2, 2, "x")},
        {"after a parenthesis", "(@x", 3, 0, token(1, 2, "x")},
        {"after a slash", "/@x", 3, 0, token(1, 2, "x")},
        {"after a Chinese character", "看@x", 3, 0, token(1, 2, "x")},
        {"full-width sign", "＠x", 2, 0, token(0, 2, "x")},
        {"blank in the query", "@a b", 4, 0, std::nullopt},
        {"ideographic space in the query", "@a　b", 4, 0, std::nullopt},
        {"nearest sign counts", "@a @b", 5, 0, token(3, 2, "b")},
        {"double sign", "@@x", 3, 0, token(1, 2, "x")},
        {"Chinese query", "@报告", 3, 0, token(0, 3, "报告")},
        {"emoji query counts two units", "@😀", 3, 0, token(0, 3, "😀")},
        {"after an emoji", "😀@x", 4, 0, token(2, 2, "x")},
        {"caret inside an earlier word", "@ab cd", 6, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenAt(c.text, c.caret, c.length), c.expected) << c.name;
}

TEST(FileMentions, ToolMatchingIgnoresCaseAndKeepsTheOrder) {
    const auto kinds = [](const QString& query) {
        QList<AppTool::Kind> list;
        for (const AppTool& tool : FileMentions::tools(query))
            list.append(tool.kind());
        return list;
    };
    using K = AppTool::Kind;
    EXPECT_EQ(kinds(""), QList<K>({K::computer, K::browser}));
    EXPECT_EQ(kinds("MAC"), QList<K>({K::computer}));
    EXPECT_EQ(kinds("电脑"), QList<K>({K::computer}));
    EXPECT_EQ(kinds("浏览"), QList<K>({K::browser}));
    EXPECT_EQ(kinds("edge"), QList<K>({K::browser}));
    // A query may match both tools at once, and they then keep the same order as for the empty
    // query.
    EXPECT_EQ(kinds("r"), QList<K>({K::computer, K::browser}));
    EXPECT_TRUE(kinds("xyz").isEmpty());
}

namespace {

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves only this helper, not the
// calling test.
void touch(const QString& path) {
    // Opening a file for writing does not create its parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// GoogleTest builds a new fixture object for each test, so no test sees files left by another.
class FileSearch : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return dir.filePath(relative); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(FileSearch, ListsFilesAndFoldersInNaturalOrderAndSkipsHiddenAndBuildFolders) {
    touch(at("src/main.c"));
    touch(at("src/file10.txt"));
    touch(at("src/file2.txt"));
    touch(at("src/File3.txt"));
    touch(at("node_modules/pkg/src.js"));
    touch(at("lib/node_modules/deep/src.js"));
    touch(at("DerivedData/src.o"));
    touch(at("py/__pycache__/src.pyc"));
    touch(at(".git/src"));
    touch(at(".hidden.src"));
    touch(at("notes/node_modules")); // a file of a skipped name is not listed either

    // The query is compared with the relative path, ignoring case: "src/main.c" is found through
    // its folder's name. Numbers sort by value, so file2 comes before file10, and File3 falls
    // between them despite its capital.
    EXPECT_EQ(
        FileMentions::find(dir.path(), "SRC"),
        QStringList({"src", "src/file2.txt", "src/File3.txt", "src/file10.txt", "src/main.c"}));
    // "lib" and "py" are listed although their only content is a skipped folder; skipping removes
    // the build folder and what lies below it, not its parent.
    EXPECT_EQ(FileMentions::find(dir.path(), ""),
              QStringList({"lib", "notes", "py", "src", "src/file2.txt", "src/File3.txt",
                           "src/file10.txt", "src/main.c"}));
}

// The order of the whole application: the artifact list sorts the same names the same way.
TEST_F(FileSearch, ChineseNamesComeFirstByPinyinThenLatinOnes) {
    for (const char* name : {"b2.txt", "张三.txt", "B10.txt", "a.txt", "李四.txt"})
        touch(at(QString::fromUtf8(name)));
    EXPECT_EQ(FileMentions::find(dir.path(), ""),
              QStringList({"李四.txt", "张三.txt", "a.txt", "b2.txt", "B10.txt"}));
}

TEST_F(FileSearch, StopsAtFortyMatchesInWalkOrderBeforeSorting) {
    // "a" holds 50 matches and is walked first; "b" would sort before most of them but is never
    // reached, so the cap is taken in walk order, not among the smallest paths.
    for (int i = 0; i < 50; ++i)
        touch(at(QStringLiteral("a/x%1").arg(i)));
    touch(at("b/x"));
    const QStringList found = FileMentions::find(dir.path(), "x");
    // Of the 51 matching files only the first 40 walked are kept; the folder "a" does not match
    // "x" itself and takes no place.
    ASSERT_EQ(found.size(), FileMentions::limit);
    EXPECT_FALSE(found.contains("b/x"));
    EXPECT_EQ(found.first(), "a/x0");
    EXPECT_EQ(found.at(1), "a/x1");
    // x2 is within the cap whether the walk is in natural order, where it is third, or in plain
    // text order, where x10 to x19 precede it and it is thirteenth.
    EXPECT_EQ(found.at(2), "a/x2"); // natural order: x2 before x10
}

TEST_F(FileSearch, NeverEntersAFolderThroughASymbolicLinkSoALoopEnds) {
    touch(at("real/inner.txt"));
    ASSERT_TRUE(QFile::link(dir.path(), at("real/loop")));
    ASSERT_TRUE(QFile::link(at("real"), at("alias")));
    // Both links are listed as entries, but nothing below them is: there is no "alias/inner.txt"
    // and no path continuing after "real/loop".
    const QStringList found = FileMentions::find(dir.path(), "");
    EXPECT_EQ(found, QStringList({"alias", "real", "real/inner.txt", "real/loop"}));
}

// A missing root and a root that is a file both end in an empty list, so a caller can't tell them
// from a folder without matches.
TEST_F(FileSearch, AFolderThatCannotBeReadGivesNothing) {
    EXPECT_TRUE(FileMentions::find(at("missing"), "").isEmpty());
    touch(at("plain"));
    EXPECT_TRUE(FileMentions::find(at("plain"), "").isEmpty());
}

TEST_F(FileSearch, ACancelledSearchReturnsNothing) {
    touch(at("a.txt"));
    // The stop is requested before the search begins, so even the first entry must not be
    // returned.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(FileMentions::find(dir.path(), "", stop.get_token()).isEmpty());
}

namespace {

struct MentionList {
    // The callbacks capture this, so the object has to stay where it was constructed.
    MentionList() {
        FileMentions::Actions actions;
        actions.selectTool = [this](AppTool tool) { calls.append("tool:" + tool.rawValue()); };
        actions.pick = [this](const QUrl& url) { calls.append("pick:" + url.toLocalFile()); };
        actions.browse = [this] { calls.append("browse"); };
        actions.chooseProject = [this] { calls.append("project"); };
        actions.dismiss = [this] { calls.append("dismiss"); };
        list = std::make_unique<FileMentions>(std::move(actions));
    }
    void search(const std::optional<QString>& project, const QString& query) {
        // The spy is attached before setSearch, so a signal emitted during that call is counted
        // too; waiting for a second one would then time out.
        QSignalSpy done(list.get(), &FileMentions::searchFinished);
        list->setSearch(project, query);
        if (done.isEmpty()) {
            ASSERT_TRUE(done.wait(5000));
        }
    }
    QStringList calls;
    // Declared after calls and therefore destroyed first, while the list that its callbacks append
    // to still exists.
    std::unique_ptr<FileMentions> list;
};

} // namespace

TEST_F(FileSearch, KeysWalkToolsThenFilesWrapAndClampAndActivateTheRightRow) {
    touch(at("a1.txt"));
    touch(at("a2.txt"));
    touch(at("a3.txt"));
    MentionList m;
    m.search(dir.path(), ""); // two tools, then the folder's three files
    ASSERT_EQ(m.list->items(), QStringList({"a1.txt", "a2.txt", "a3.txt"}));
    // The rows are 0 and 1 for the tools and 2 to 4 for the files, so going up from row 0 wraps to
    // 4.
    EXPECT_TRUE(m.list->handle(Qt::Key_Up));
    EXPECT_EQ(m.list->index(), 4);
    EXPECT_TRUE(m.list->handle(Qt::Key_Down));
    EXPECT_EQ(m.list->index(), 0);
    for (int i = 0; i < 3; ++i)
        m.list->handle(Qt::Key_Down);
    // Three steps down from row 0 reach row 3, the second file. Activating it leaves the index
    // there, so the two steps up that follow end on row 1, the browser tool.
    EXPECT_TRUE(m.list->handle(Qt::Key_Return));
    EXPECT_TRUE(m.list->handle(Qt::Key_Up));
    EXPECT_TRUE(m.list->handle(Qt::Key_Up));
    EXPECT_TRUE(m.list->handle(Qt::Key_Enter));
    EXPECT_EQ(m.calls, QStringList({"pick:" + at("a2.txt"), "tool:浏览器"}));
    EXPECT_FALSE(m.list->handle(Qt::Key_Left));

    // A shorter result leaves a stale index behind only until the next search resets it.
    m.calls.clear();
    m.search(dir.path(), "a3");
    EXPECT_EQ(m.list->index(), 0);
    EXPECT_EQ(m.list->items(), QStringList({"a3.txt"}));
    // "a3" matches no tool, so row 0 is now the file itself.
    EXPECT_TRUE(m.list->handle(Qt::Key_Tab));
    EXPECT_EQ(m.calls, QStringList({"pick:" + at("a3.txt")}));
}

TEST_F(FileSearch, WithNoRowsReturnAndTabBrowseWhileEnterAndArrowsGoToTheEditor) {
    MentionList m;
    m.search(std::nullopt, "zzz"); // no tool matches, no project
    EXPECT_TRUE(m.list->items().isEmpty());
    EXPECT_TRUE(m.list->tools().isEmpty());
    EXPECT_FALSE(m.list->handle(Qt::Key_Enter));
    EXPECT_FALSE(m.list->handle(Qt::Key_Up));
    EXPECT_FALSE(m.list->handle(Qt::Key_Down));
    // Return and keypad Enter differ only here, with no rows: Return opens the browse action,
    // while Enter is reported as unhandled.
    EXPECT_TRUE(m.list->handle(Qt::Key_Return));
    EXPECT_TRUE(m.list->handle(Qt::Key_Tab));
    EXPECT_TRUE(m.list->handle(Qt::Key_Escape));
    EXPECT_EQ(m.calls, QStringList({"browse", "browse", "dismiss"}));
    EXPECT_FALSE(m.list->searching());
}

TEST_F(FileSearch, ANewQueryDropsTheOlderSearchAndStartsAtTheFirstRow) {
    // arg() replaces both %1 markers with the same number, giving d2/f2.txt, d20/f20.txt and so
    // on.
    for (int i = 0; i < 30; ++i)
        touch(at(QStringLiteral("d%1/f%1.txt").arg(i)));
    MentionList m;
    m.search(dir.path(), "");
    m.list->handle(Qt::Key_Down);
    m.list->setSearch(dir.path(), "f1"); // cancels nothing yet running, resets at once
    EXPECT_EQ(m.list->index(), 0);
    EXPECT_TRUE(m.list->items().isEmpty());
    m.list->setSearch(dir.path(), "f2"); // the "f1" run is dropped
    QSignalSpy done(m.list.get(), &FileMentions::searchFinished);
    ASSERT_TRUE(done.wait(5000));
    // Leaves time for a late signal from the dropped "f1" search; the count of one below proves
    // that it stays silent.
    QTest::qWait(50);
    EXPECT_EQ(done.size(), 1);
    for (const QString& item : m.list->items())
        EXPECT_TRUE(item.contains("f2")) << item.toStdString();
    EXPECT_FALSE(m.list->items().isEmpty());
}
