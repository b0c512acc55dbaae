#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace wbtest;

namespace {

// A sheet of 300 rows written in every way the rows above a page can be written, so that a page
// read from any origin shows what the rows hold, however the rows before it were passed over.
// Each row r holds the number r in A, a shared formula in B (a master every 50 rows, so most
// pages need a master from far above), an inline string with markup characters in C and a
// shared formula in Z, outside the first sixteen columns (a master every 10 rows).
constexpr int kRows = 300;

// Rows the sheet leaves out: never one holding a master, nor one before an unnumbered row; and
// the rows after two unnumbered rows that hold masters, so that a wrong count would show.
bool absent(int r) {
    return (r % 13 == 0 && r % 10 != 0 && (r + 1) % 7 != 0) || r == 71 || r == 211;
}

std::string rowXml(int r) {
    const std::string n = std::to_string(r);
    std::string cells = "<c r=\"A" + n + "\"><v>" + n + "</v></c>";
    cells += "<c r=\"B" + n + "\"><f t=\"shared\" si=\"" + std::to_string(r / 50) + "\"" +
             (r % 50 == 0 || r == 1
                  ? " ref=\"B" + n + ":B" + std::to_string(r + 49) + "\">A" + n + "*2</f>"
                  : "/>") +
             "<v>" + std::to_string(2 * r) + "</v></c>";
    if (r % 7 == 3)
        cells += "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t><![CDATA[x>]]></t><t>" + n +
                 "</t></is></c>";
    else
        cells += "<c r=\"C" + n + "\" t=\"inlineStr\"><is><r><t>x&gt;</t></r><r><t>" + n +
                 "</t></r><rPh sb=\"0\" eb=\"1\"><t>p</t></rPh></is></c>";
    cells += "<c r=\"Z" + n + "\"><f t=\"shared\" si=\"" + std::to_string(100 + r / 10) + "\"" +
             (r % 10 == 0 || r == 1
                  ? " ref=\"Z" + n + ":Z" + std::to_string(r + 9) + "\">Y" + n + "+1</f>"
                  : "/>") +
             "</c>";
    switch (r % 7) {
    case 0: // numbered by its place
        return "<row>" + cells + "</row>";
    case 1: // single quotes and a ">" inside an attribute value
        return "<row r='" + n + "' customFormat=\"1\" x14ac:dyDescent=\"a>b\">" + cells + "</row>";
    case 2: // a comment that looks like a row, before the row
        return "<!-- <row r=\"999\"><c r=\"A999\"><v>9</v></c></row> -->\n<row r=\"" + n + "\">" +
               cells + "</row>";
    case 4: // white space between the cells
        return "<row r=\"" + n + "\" spans=\"1:26\">\n  " + cells + "\n</row>\n";
    case 5: // a processing instruction inside the row
        return "<row r=\"" + n + "\"><?mark here?>" + cells + "</row>";
    case 6: { // a cell without its position, placed after the one before it
        const std::string b = "<c r=\"B" + n + "\">";
        return "<row r=\"" + n + "\">" + cells.replace(cells.find(b), b.size(), "<c>") + "</row>";
    }
    default:
        return "<row r=\"" + n + "\">" + cells + "</row>";
    }
}

Json readAt(const std::string& path, int row, int column) {
    return request({{"operation", "read"}, {"path", path}, {"row", row}, {"column", column}});
}

TEST(WorkbookPageSkip, EveryOriginShowsTheRowsAsWritten) {
    TempDir dir;
    std::string rows;
    for (int r = 1; r <= kRows; ++r)
        if (!absent(r))
            rows += rowXml(r);
    Book book;
    book.sheets = {{"S", rows}};
    writeFile(dir.file("b.xlsx"), makeBook(book));

    // Among them the rows right after an unnumbered row that must be read whole (70, 210).
    std::set<int> origins = {1, 2, 49, 50, 51, 71, 99, 100, 101, 211, 249, kRows - 39, kRows};
    for (int o = 3; o <= kRows; o += 11)
        origins.insert(o);
    for (int origin : origins) {
        SCOPED_TRACE("page from row " + std::to_string(origin));
        const Json page = readAt(dir.file("b.xlsx"), origin, 1);
        ASSERT_FALSE(page.contains("error")) << page.dump();
        for (int i = 0; i < 40; ++i) {
            const int r = origin + i;
            const std::string n = std::to_string(r);
            const bool stored = r <= kRows && !absent(r);
            SCOPED_TRACE("row " + n);
            EXPECT_EQ(cellValue(page, i, 0), stored ? n : "");
            EXPECT_EQ(cellValue(page, i, 1, "formula"), stored ? "A" + n + "*2" : "");
            EXPECT_EQ(cellValue(page, i, 1), stored ? std::to_string(2 * r) : "");
            EXPECT_EQ(cellValue(page, i, 2), stored ? "x>" + n : "");
        }
    }
    // Column Z, read on pages whose first column is T: its masters sit on rows above the page.
    for (int origin : {1, 95, 203, kRows - 39}) {
        SCOPED_TRACE("page from T" + std::to_string(origin));
        const Json page = readAt(dir.file("b.xlsx"), origin, 20);
        ASSERT_FALSE(page.contains("error")) << page.dump();
        for (int i = 0; i < 40; ++i) {
            const int r = origin + i;
            const std::string n = std::to_string(r);
            EXPECT_EQ(cellValue(page, i, 6, "formula"),
                      r <= kRows && !absent(r) ? "Y" + n + "+1" : "")
                << "row " << n;
        }
    }
}

TEST(WorkbookPageSkip, DamageAboveThePageIsFoundWhereTheRowsMustBeRead) {
    // Rows passed over unread may hold anything between their tags, as before; a row number
    // out of range, a row that never ends and a master that is cut short still fail the read.
    TempDir dir;
    std::string good;
    for (int r = 1; r <= 60; ++r)
        good += rowXml(r);
    const struct {
        const char* name;
        std::string rows;
        bool fails;
    } cases[] = {
        {"a row number past the sheet's last row", good + "<row r=\"1048577\"/>", true},
        {"the sheet data ends inside a row", good + "<row r=\"61\"><c r=\"A61\"><v>1</v></c>",
         true},
        {"a master formula element left open",
         "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" ref=\"B1:B9\" si=\"0\">A1</c></row>" + good,
         true},
        {"an unknown element between the cells of a passed row",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><odd/></row>" + good.substr(good.find("<row r='8'")),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Book book;
        book.sheets = {{"S", c.rows}};
        writeFile(dir.file("b.xlsx"), makeBook(book));
        const Json page = readAt(dir.file("b.xlsx"), 80, 1);
        EXPECT_EQ(page.contains("error"), c.fails) << page.dump();
    }
}

} // namespace
