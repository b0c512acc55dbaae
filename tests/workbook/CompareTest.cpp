/*
 * Checks the answers of the "diff" request on workbooks built from hand-made sheet XML. Small
 * helpers write single cells, sheetData() and columnRows() arrange them in rows, and the fixture's
 * compare() stores two books in a temporary folder and returns the answer as JSON. Tests compare
 * that answer with one built by change(), changes() or failure(). Most rules are rows of one table
 * of cases; the raw output, the limit on listed entries and a large shared-string table have tests
 * of their own.
 */
#include "WorkbookTestSupport.h"
#include "xlsx/CellRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace wbtest;

namespace {

// Cells as a worksheet stores them.
std::string num(const std::string& ref, const std::string& value) {
    // Without a `t` attribute a cell is numeric, and `value` goes in exactly as given, so "1" and
    // "1.0" stay different stored texts.
    return "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
}
// The text is inserted unescaped, so it must already be valid inside XML.
std::string inl(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
// The index counts from zero in the book's shared strings and is not checked here; one case points
// past the table on purpose.
std::string sst(const std::string& ref, int index) {
    return "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
}
// `formula` is normally given without its equals sign, as worksheets store it. An empty `cached`
// leaves out the value element altogether. `attributes` is placed straight after `<f`, so it has
// to begin with a space, as in ` t="shared" si="0"`.
std::string fml(const std::string& ref, const std::string& formula, const std::string& cached = {},
                const std::string& attributes = {}) {
    return "<c r=\"" + ref + "\"><f" + attributes + ">" + formula + "</f>" +
           (cached.empty() ? "" : "<v>" + cached + "</v>") + "</c>";
}

// Sheet data from cells given in any order: rows in order, each row's cells in column order.
std::string sheetData(const std::vector<std::string>& cells) {
    // Numeric keys put B2 before A10 and AA1 after Z1, which sorting the references as text would
    // not. When two cells share a reference, the later one replaces the earlier.
    std::map<int64_t, std::map<int64_t, std::string>> rows;
    for (const std::string& cell : cells) {
        // Skips the three characters of `r="` to reach the reference, which ends at the next
        // quote. This relies on `r` being the cell's first attribute, and the reference must be a
        // valid one because the parsed position is used without a check.
        const size_t start = cell.find("r=\"") + 3;
        const auto position = xlsx::parseCellReference(
            std::string_view(cell).substr(start, cell.find('"', start) - start));
        rows[position->row][position->column] = cell;
    }
    std::string xml;
    for (const auto& [row, byColumn] : rows) {
        xml += "<row r=\"" + std::to_string(row) + "\">";
        for (const auto& [column, cell] : byColumn)
            xml += cell;
        xml += "</row>";
    }
    return xml;
}

// `count` rows, each with a number in column `column` only.
std::string columnRows(int count, const std::string& column, int firstRow = 1) {
    // Returns bare row elements, so a caller can append further rows by hand, as the limit cases
    // do with row 10000.
    std::string xml;
    for (int r = firstRow; r < firstRow + count; ++r)
        xml += "<row r=\"" + std::to_string(r) + "\">" + num(column + std::to_string(r), "1") +
               "</row>";
    return xml;
}

// The book is taken by value, so the one passed in keeps its own strings and can serve again as
// the other side of a case. Entries are markup, either `<t>` or several runs, not plain text.
Book withStrings(Book book, std::vector<std::string> strings) {
    book.sharedStrings = std::move(strings);
    return book;
}

Json change(const std::string& sheet, const std::string& cell, const std::string& before,
            const std::string& after) {
    return Json{{"sheet", sheet}, {"cell", cell}, {"before", before}, {"after", after}};
}

// A negative `total`, the default, stands for the length of the list; a caller passes a total when
// more differences are counted than listed.
Json changes(std::vector<Json> list, int64_t total = -1) {
    const int64_t count = total >= 0 ? total : static_cast<int64_t>(list.size());
    return Json{{"changes", list}, {"total", count}};
}

// The error is the only key, so an answer that also carried changes would not be equal to it.
Json failure(const std::string& message) {
    return Json{{"error", message}};
}

// These must match the answer's error text character by character.
const char* const kTooManyRows = "工作表超过 10,000 行。请用外部表格软件比较这个版本。";
const char* const kTooManySlots = "工作表范围过大，请用外部表格软件比较。";

class WorkbookCompare : public ::testing::Test {
protected:
    // Writes both versions and runs "diff" with `before` as "previous" and `after` as "path".
    Json compare(const Book& before, const Book& after) {
        // Each call overwrites the same two files, so a test can compare many pairs in turn but
        // only the latest pair remains on disk.
        writeFile(dir.file("before.xlsx"), makeBook(before));
        writeFile(dir.file("after.xlsx"), makeBook(after));
        return request({{"operation", "diff"},
                        {"path", dir.file("after.xlsx")},
                        {"previous", dir.file("before.xlsx")}});
    }
    TempDir dir;
};

// `expected` is the whole answer: a list with its total, an error, or the empty object when
// nothing differs.
struct Case {
    const char* name;
    Book before;
    Book after;
    Json expected;
};

// Each case compares the complete answer, so the order of entries and the total count as much as
// the texts. When a formula and typed text would both show as =A1, the formula's side is expected
// with the mark 公式 in front; a formula against a different value needs no mark.
TEST_F(WorkbookCompare, DifferencesAsTheyAreListed) {
    // Entry 1 splits its text over two runs, which must read as "two runs" once joined. A1 and B1
    // hold the same text, one shared and one inline.
    const Book strings =
        withStrings(Book({{"S", sheetData({sst("A1", 0), inl("B1", "plain"), sst("C1", 1)})}}),
                    {"<t>plain</t>", "<r><t>two </t></r><r><t>runs</t></r>"});
    // The sheet and its indexes stay the same and only the table differs, so a comparison of
    // indexes would miss the change in C1.
    const Book stringsChanged = withStrings(strings, {"<t>plain</t>", "<t>two words</t>"});
    // Differs from its counterpart in A2's style and in the cached result of A1, 7 against 2;
    // neither may be reported.
    Book percent(
        {{"S", sheetData({"<c r=\"A2\" s=\"1\"><v>0.5</v></c>", fml("A1", "B1+1", "7")})}});
    percent.cellFormats = {0, 10};

    // Each row takes as many slots as the column number of its last value, and 60,000 per sheet
    // are allowed. 2,307 rows ending in Z take 2,307 × 26 = 59,982; a row ending in R adds 18 and
    // reaches exactly 60,000, while one ending in S adds 19 and fails. 2,400 such rows take
    // 62,400. In the case with empty trailing cells, row 5002 takes 2 slots for B, not 16,384 for
    // XFD. Sheet names sort by bytes, so Z precedes b, and 表 comes last.
    const std::vector<Case> cases = {
        {"B3 changed from 5 to 6", Book({{"S", sheetData({num("A1", "1"), num("B3", "5")})}}),
         Book({{"S", sheetData({num("A1", "1"), num("B3", "6")})}}),
         changes({change("S", "B3", "5", "6")})},
        {"typed text =A1 against the formula =A1", Book({{"S", sheetData({inl("C1", "=A1")})}}),
         Book({{"S", sheetData({fml("C1", "A1", "0")})}}),
         changes({change("S", "C1", "=A1", "公式 =A1")})},
        {"a formula replaced by its value, and a formula changed",
         Book({{"S", sheetData({fml("A1", "SUM(B1:B2)", "3"), fml("A2", "B1*2", "2")})}}),
         Book({{"S", sheetData({num("A1", "3"), fml("A2", "B1*3", "3")})}}),
         changes({change("S", "A1", "=SUM(B1:B2)", "3"), change("S", "A2", "=B1*2", "=B1*3")})},
        {"a changed cached result or number format is no difference",
         Book({{"S", sheetData({fml("A1", "B1+1", "2"), num("A2", "0.5")})}}), percent,
         Json::object()},
        {"a formula without a cached value is compared by its formula",
         Book({{"S", sheetData({fml("A1", "B1+1"), fml("A2", "B1+1")})}}),
         Book({{"S", sheetData({fml("A1", "B1+1", "2"), fml("A2", "B1+2")})}}),
         changes({change("S", "A2", "=B1+1", "=B1+2")})},
        {"a stored formula that starts with = is not doubled",
         Book({{"S", sheetData({fml("A1", "=B1"), fml("A2", "=B2")})}}),
         Book({{"S", sheetData({fml("A1", "B1"), inl("A2", "=B2")})}}),
         changes({change("S", "A2", "公式 =B2", "=B2")})},
        {"shared formulas compare as the formulas they stand for",
         Book({{"S", sheetData({fml("C1", "A1+B1", "", " t=\"shared\" ref=\"C1:C3\" si=\"0\""),
                                fml("C2", "", "", " t=\"shared\" si=\"0\""),
                                fml("C3", "", "", " t=\"shared\" si=\"0\"")})}}),
         Book({{"S", sheetData({fml("C1", "A1+B1"), fml("C2", "A2+B2"), fml("C3", "A3+C3")})}}),
         changes({change("S", "C3", "=A3+B3", "=A3+C3")})},
        {"a shared string and an inline string of the same text are equal", strings,
         withStrings(
             Book({{"S", sheetData({inl("A1", "plain"), sst("B1", 0), inl("C1", "two runs")})}}),
             {"<t>plain</t>"}),
         Json::object()},
        {"a shared string's text is compared, not its index", strings, stringsChanged,
         changes({change("S", "C1", "two runs", "two words")})},
        {"values compare as stored text, whatever their type",
         Book({{"S", sheetData({num("A1", "1"), num("A2", "5"), num("A3", "1")})}}),
         Book({{"S", sheetData({"<c r=\"A1\" t=\"b\"><v>1</v></c>", inl("A2", "5"),
                                "<c r=\"A3\" t=\"str\"><v>1.0</v></c>"})}}),
         changes({change("S", "A3", "1", "1.0")})},
        {"empty cells are no values",
         Book({{"S", sheetData({"<c r=\"A1\" s=\"0\"/>", inl("A2", ""), num("A3", "4")})}}),
         Book({{"S", sheetData({num("A3", "4"), "<c r=\"D9\"><v></v></c>"})}}), Json::object()},
        {"a removed sheet: its own entry, then its cells",
         Book({{"Keep", sheetData({num("A1", "1")})},
               {"Gone", sheetData({num("A1", "1"), inl("B2", "x"), fml("C3", "A1")})}}),
         Book({{"Keep", sheetData({num("A1", "1")})}}),
         changes({change("Gone", "工作表", "移除工作表", ""), change("Gone", "A1", "1", ""),
                  change("Gone", "B2", "x", ""), change("Gone", "C3", "=A1", "")})},
        {"an added sheet without cells is one difference",
         Book({{"Keep", sheetData({num("A1", "1")})}}),
         Book({{"Keep", sheetData({num("A1", "1")})}, BookSheet("New", "")}),
         changes({change("New", "工作表", "", "新增工作表")})},
        {"sheets in byte order of their names, cells by row then column",
         Book({{"b", sheetData({num("A10", "1"), num("B2", "1"), num("AA1", "1")})},
               {"Z", sheetData({num("A1", "1")})},
               {"表", sheetData({num("A1", "1")})}}),
         Book({{"表", sheetData({num("A1", "2")})},
               {"b", sheetData({num("A10", "2"), num("B2", "2"), num("AA1", "2")})},
               {"Z", sheetData({num("A1", "2")})}}),
         changes({change("Z", "A1", "1", "2"), change("b", "AA1", "1", "2"),
                  change("b", "B2", "1", "2"), change("b", "A10", "1", "2"),
                  change("表", "A1", "1", "2")})},
        {"rows stored out of order still list by row",
         Book({{"S", "<row r=\"9\">" + num("A9", "1") + "</row><row r=\"2\">" + num("B2", "1") +
                         num("A2", "1") + "</row>"}}),
         Book({BookSheet("S", "")}),
         changes(
             {change("S", "A2", "1", ""), change("S", "B2", "1", ""), change("S", "A9", "1", "")})},
        {"a sheet renamed only in letter case is one sheet, under its new spelling",
         Book({{"Data", sheetData({num("A1", "1"), num("B3", "5")})},
               {"Ünits", sheetData({num("A1", "1")})}}),
         Book({{"DATA", sheetData({num("A1", "1"), num("B3", "6")})},
               {"üNITS", sheetData({num("A1", "1")})}}),
         changes({change("DATA", "B3", "5", "6")})},
        {"letter case beyond Latin-1: full-width letters, Vietnamese, Latin Extended-A",
         Book({{"Ｄａｔａ", sheetData({num("A1", "1")})},
               {"Ạp", sheetData({num("A1", "1")})},
               {"ā", sheetData({num("A1", "1")})}}),
         Book({{"ＤＡＴＡ", sheetData({num("A1", "2")})},
               {"ạp", sheetData({num("A1", "1")})},
               {"Ā", sheetData({num("A1", "1")})}}),
         changes({change("ＤＡＴＡ", "A1", "1", "2")})},
        {"a sheet that only the before file has keeps its spelling",
         Book({{"Data", sheetData({num("A1", "1")})}, {"Old", sheetData({})}}),
         Book({{"data", sheetData({num("A1", "1")})}}),
         changes({change("Old", "工作表", "移除工作表", "")})},
        {"equal sheets at the limits: 10,000 rows and 60,000 slots",
         Book({{"S", columnRows(2307, "Z") + "<row r=\"10000\">" + num("R10000", "1") + "</row>"}}),
         Book({{"S", columnRows(2307, "Z") + "<row r=\"10000\">" + num("R10000", "1") + "</row>"}}),
         Json::object()},
        {"a value in column Z counts 26 slots: one slot too many",
         Book({{"S", columnRows(2307, "Z") + "<row r=\"10000\">" + num("S10000", "1") + "</row>"}}),
         Book({BookSheet("S", "")}), failure(kTooManySlots)},
        {"the slot limit holds also for a sheet equal in both files",
         Book({BookSheet("A", ""), {"S", columnRows(2400, "Z")}}),
         Book({{"A", sheetData({num("A1", "1")})}, {"S", columnRows(2400, "Z")}}),
         failure(kTooManySlots)},
        {"empty cells after a row's last value take no slots",
         withStrings(Book({{"S", columnRows(5000, "A") +
                                     "<row r=\"5001\"><c r=\"XFD5001\" s=\"0\"/></row>" +
                                     "<row r=\"5002\">" + num("B5002", "1") + inl("XFC5002", "") +
                                     sst("XFD5002", 0) + "</row>"}}),
                     {"<t></t>"}),
         Book({{"S", columnRows(5000, "A")}}), changes({change("S", "B5002", "1", "")})},
        {"a stored row 10,001 fails, also in the after file and also when empty",
         Book({{"S", columnRows(3, "A")}}),
         Book({{"S", columnRows(3, "A") + "<row r=\"10001\"/>"}}), failure(kTooManyRows)},
        {"a cell referring to a missing shared string fails with the library's text",
         withStrings(Book({{"S", sheetData({sst("B2", 3)})}}), {"<t>only</t>"}),
         Book({BookSheet("S", "")}), failure("单元格 B2 引用了不存在的共享字符串。")},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure message; the loop goes on after a failed comparison,
        // so one run shows every failing case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare(c.before, c.after), c.expected);
    }
}

TEST_F(WorkbookCompare, AFileAgainstItselfIsTheEmptyObject) {
    Book book({{"S", sheetData({num("A1", "1"), fml("B1", "A1*2", "2"), sst("C1", 0)})},
               {"T", sheetData({inl("A1", "x")})}});
    book.sharedStrings = {"<t>s</t>"};
    writeFile(dir.file("same.xlsx"), makeBook(book));
    // Calls the helper directly rather than through request(), since the exit status and the exact
    // bytes, including the final newline, are what is checked here.
    const RunResult result = runHelper(fullRequest({{"operation", "diff"},
                                                    {"path", dir.file("same.xlsx")},
                                                    {"previous", dir.file("same.xlsx")}})
                                           .dump());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "{}\n");
}

// 1,500 differing cells: the first 1,000 in order are listed, all are counted.
TEST_F(WorkbookCompare, ListsTheFirstThousandAndCountsAll) {
    // 500 rows of three columns give 1,500 cells, all of which change from 1 to 2.
    std::vector<std::string> before;
    std::vector<std::string> after;
    for (int r = 1; r <= 500; ++r)
        for (const char* column : {"A", "B", "C"}) {
            before.push_back(num(column + std::to_string(r), "1"));
            after.push_back(num(column + std::to_string(r), "2"));
        }
    const Json result = compare(Book({{"S", sheetData(before)}}), Book({{"S", sheetData(after)}}));
    // An assertion that ends the test, because the checks of the last entry below make sense only
    // for a list of this length.
    ASSERT_EQ(result.at("changes").size(), 1000u);
    EXPECT_EQ(result.at("total"), 1500);
    EXPECT_EQ(result.at("changes").front(), change("S", "A1", "1", "2"));
    // 333 full rows of three, then A334.
    EXPECT_EQ(result.at("changes").back(), change("S", "A334", "1", "2"));

    // A sheet's own entry counts among the thousand.
    const Json removed = compare(Book({{"S", sheetData(before)}}), Book({BookSheet("T", "")}));
    ASSERT_EQ(removed.at("changes").size(), 1000u);
    // The 1,500 removed cells, one entry for the removed sheet S and one for the added sheet T. T
    // sorts after S, so its entry is counted but falls outside the list.
    EXPECT_EQ(removed.at("total"), 1502);
    EXPECT_EQ(removed.at("changes").at(0), change("S", "工作表", "移除工作表", ""));
    // Index 0 is the sheet's own entry, so index 999 is the 999th cell: 999 / 3 = 333 full rows,
    // ending at C333.
    EXPECT_EQ(removed.at("changes").at(999), change("S", "C333", "1", ""));
}

// A shared-string table too large to hold in memory is read again for the strings a sheet
// uses; the texts and the empty entries come out as with a small table.
TEST_F(WorkbookCompare, LargeSharedStringTableGivesTheSameTexts) {
    // The indexes lie far apart, with 70000 deep in the table, and XFD1 points to the empty entry.
    Book before({{"S", sheetData({sst("A1", 0), sst("B1", 70000), sst("C1", 1), sst("XFD1", 2)})}});
    // About 100 characters in each of 100,000 entries make roughly 10 MB of text. Entry 2 is left
    // empty, so XFD1 counts as no value and its absence from the after file is no difference.
    for (int i = 0; i < 100000; ++i)
        before.sharedStrings.push_back(
            i == 2 ? "<t></t>" : "<t>entry " + std::to_string(i) + std::string(90, 'x') + "</t>");
    Book after({{"S", sheetData({sst("A1", 0), inl("B1", "changed"), sst("C1", 1)})}});
    // Only the first two entries are carried over, under the same indexes, so A1 and C1 are equal
    // across a large and a small table and B1 alone differs.
    after.sharedStrings = {before.sharedStrings[0], before.sharedStrings[1]};
    EXPECT_EQ(compare(before, after),
              changes({change("S", "B1", "entry 70000" + std::string(90, 'x'), "changed")}));
}

// Both sides would otherwise read =1+1. Here the formula is in the before file, so the mark
// belongs to `before` and the typed text stays as it is; the cached 2 plays no part.
TEST_F(WorkbookCompare, TheFormulaSideIsMarkedOnEitherSide) {
    EXPECT_EQ(compare(Book({{"S", sheetData({fml("A1", "1+1", "2")})}}),
                      Book({{"S", sheetData({inl("A1", "=1+1")})}})),
              changes({change("S", "A1", "公式 =1+1", "=1+1")}));
}

} // namespace
