/*
 * Checks what the workbook helper answers to a read request. A test builds an .xlsx package in
 * memory, writes it to a temporary directory, asks for a page through readPage and compares the
 * JSON reply. A page is 40 rows by 16 columns, and the assertions count cells from zero at the
 * page's own corner, not the sheet's. Books come from a Book description or from a part list that
 * a test alters before zipping, which is how damaged or unusual XML gets in. The later helpers
 * plant checksum mismatches to show how far into a part a read goes.
 */
#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

using namespace wbtest;

namespace {

// Styles: 0 General, 1 percent, 2 date (31, Chinese), 3 "#,##0.00", 4 text section.
Book richBook() {
    Book book;
    book.numberFormats = {"\"名称：\"@"};
    // A cell's s attribute is a position in this list, not a format id: s="4" picks 164, the id
    // that bookItems gives to the first entry of numberFormats.
    book.cellFormats = {0, 10, 31, 4, 164};
    // Cells of type s refer to these by position. _x0009_ is an escaped tab and _x005F_ an escaped
    // underscore, so the third string ends in the literal text _x0041_ and not in the letter A.
    // The phonetic text of the second must stay out of its joined runs, and the fourth is a single
    // space that has to survive.
    book.sharedStrings = {
        "<t>plain</t>",
        "<r><rPr><b/></rPr><t>rich </t></r><r><t xml:space=\"preserve\">runs </t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh>",
        "<t>tab_x0009_and_x005F_x0041_</t>",
        "<t xml:space=\"preserve\"> </t>",
    };
    // D2 holds the master of shared formula 0, and D3 and D4 carry just its index, so their text
    // has to be derived. E3 lies inside the array formula's range but has no formula of its own.
    // The last row and its first two cells have no r attribute: their place follows from what came
    // before, which makes them A4 and B4.
    book.sheets = {{"Data",
                    "<row r=\"1\">"
                    "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                    "<c r=\"B1\" t=\"s\"><v>1</v></c>"
                    "<c r=\"C1\" t=\"s\"><v>2</v></c>"
                    "<c r=\"D1\" t=\"s\"><v>3</v></c>"
                    "<c r=\"E1\" s=\"1\"><v>0.125</v></c>"
                    "<c r=\"F1\" s=\"2\"><v>45292</v></c>"
                    "<c r=\"G1\" t=\"b\"><v>1</v></c>"
                    "<c r=\"H1\" t=\"e\"><v>#DIV/0!</v></c>"
                    "<c r=\"I1\" s=\"3\" t=\"n\"><v>1234.5</v></c>"
                    "<c r=\"J1\" s=\"4\" t=\"s\"><v>0</v></c>"
                    "</row>"
                    "<row r=\"2\">"
                    "<c r=\"A2\"><f>SUM(I1,1)</f><v>1235.5</v></c>"
                    "<c r=\"B2\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
                    "<c r=\"C2\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
                    "<c r=\"D2\"><f t=\"shared\" ref=\"D2:D4\" si=\"0\">A2+$A$2+A$2</f><v>3</v></c>"
                    "<c r=\"E2\"><f t=\"array\" ref=\"E2:E3\">A2:A3*2</f><v>7</v></c>"
                    "<c r=\"F2\"><f>A1</f></c>"
                    "<c r=\"G2\" t=\"d\" s=\"2\"><v>2024-01-01T00:00:00</v></c>"
                    "</row>"
                    "<row r=\"3\"><c r=\"D3\"><f t=\"shared\" si=\"0\"/><v>4</v></c><c "
                    "r=\"E3\"><v>8</v></c></row>"
                    "<row><c><v>10</v></c><c><v>11</v></c><c r=\"D4\"><f t=\"shared\" "
                    "si=\"0\"/><v>5</v></c></row>"}};
    return book;
}

// Asks for a page through the real helper process. Without fields the page starts at row 1, column
// 1, because request() fills in those defaults.
Json readPage(const std::string& path, const Json& fields = Json::object()) {
    Json r = {{"operation", "read"}, {"path", path}};
    // Copied last, so a test's own row or column reaches request() and replaces the default there.
    for (const auto& [k, v] : fields.items())
        r[k] = v;
    return request(r);
}

TEST(WorkbookReadPage, CellsShowWhatTheWorkbookDisplays) {
    TempDir dir;
    writeFile(dir.file("b.xlsx"), makeBook(richBook()));
    const Json page = readPage(dir.file("b.xlsx"));
    ASSERT_FALSE(page.contains("error")) << page.dump();
    // The value is what a user sees and editable is what the cell stores: E1 stores 0.125 and
    // shows 12.50%, F1 stores day 45292 and shows 1 January 2024. Booleans, errors and ISO dates
    // count as text. F2 has a formula but no stored result, so its value is empty: reading does
    // not calculate. The last entry is the far corner of the page, well outside the data, and
    // still has to be there as an empty text cell.
    const struct {
        int row, column;
        const char* value;
        const char* editable;
        const char* kind;
        const char* formula;
    } expected[] = {
        {0, 0, "plain", "plain", "text", ""},
        {0, 1, "rich runs ", "rich runs ", "text", ""},
        {0, 2, "tab\tand_x0041_", "tab\tand_x0041_", "text", ""},
        {0, 3, " ", " ", "text", ""},
        {0, 4, "12.50%", "0.125", "number", ""},
        {0, 5, "2024年1月1日", "45292", "number", ""},
        {0, 6, "TRUE", "1", "text", ""},
        {0, 7, "#DIV/0!", "#DIV/0!", "text", ""},
        {0, 8, "1,234.50", "1234.5", "number", ""},
        {0, 9, "名称：plain", "plain", "text", ""},
        {1, 0, "1235.5", "1235.5", "number", "SUM(I1,1)"},
        {1, 1, "ab", "ab", "text", "\"a\"&\"b\""},
        {1, 2, "inline", "inline", "text", ""},
        {1, 3, "3", "3", "number", "A2+$A$2+A$2"},
        {2, 3, "4", "4", "number", "A3+$A$2+A$2"},
        {3, 3, "5", "5", "number", "A4+$A$2+A$2"},
        {1, 4, "7", "7", "number", "A2:A3*2"},
        {2, 4, "8", "8", "number", ""},
        {1, 5, "", "", "text", "A1"},
        {1, 6, "2024年1月1日", "2024-01-01T00:00:00", "text", ""},
        {3, 0, "10", "10", "number", ""},
        {3, 1, "11", "11", "number", ""},
        {39, 15, "", "", "text", ""},
    };
    for (const auto& e : expected) {
        const std::string where = std::to_string(e.row) + "," + std::to_string(e.column);
        EXPECT_EQ(cellValue(page, e.row, e.column), e.value) << where;
        EXPECT_EQ(cellValue(page, e.row, e.column, "editable"), e.editable) << where;
        EXPECT_EQ(cellValue(page, e.row, e.column, "kind"), e.kind) << where;
        EXPECT_EQ(cellValue(page, e.row, e.column, "formula"), e.formula) << where;
        // cellValue gives an empty string for a missing member as well as for an empty one, so the
        // member's absence from plain cells needs its own check.
        EXPECT_EQ(page["rows"][e.row][e.column].contains("formula"), *e.formula != 0) << where;
    }
    // The sheet has just four rows, yet the page comes back at full size, padded with empty cells.
    EXPECT_EQ(page.at("rows").size(), 40u);
    for (const Json& row : page.at("rows"))
        EXPECT_EQ(row.size(), 16u);
}

TEST(WorkbookReadPage, DateSystemOf1904) {
    TempDir dir;
    Book book;
    // In this date system day 0 is 1 January 1904, so the same serial number means a different day
    // than in the usual 1900 system.
    book.date1904 = true;
    book.cellFormats = {0, 14};
    book.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c></row>"}};
    writeFile(dir.file("b.xlsx"), makeBook(book));
    EXPECT_EQ(cellValue(readPage(dir.file("b.xlsx")), 0, 0), "1904/1/1");
}

TEST(WorkbookReadPage, PageBounds) {
    TempDir dir;
    Book book;
    // Cells in the two opposite corners of the largest possible sheet, 1048576 rows by 16384
    // columns (XFD).
    book.sheets = {{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                         "<row r=\"1048576\"><c r=\"XFD1048576\"><v>9</v></c></row>"}};
    writeFile(dir.file("b.xlsx"), makeBook(book));
    const std::string path = dir.file("b.xlsx");

    // A start before the first row or column is moved up to 1 instead of being refused, so this is
    // the page from A to P.
    const Json origin = readPage(path, {{"row", 0}, {"column", -5}});
    EXPECT_EQ(origin.at("columns").front(), "A");
    EXPECT_EQ(origin.at("columns").back(), "P");
    EXPECT_EQ(cellValue(origin, 0, 0), "1");

    // The last start that still leaves room for a full page: 1048537 + 39 = 1048576 and 16369 + 15
    // = 16384. Column 16369 is XEO.
    const Json last = readPage(path, {{"row", 1048537}, {"column", 16369}});
    ASSERT_FALSE(last.contains("error")) << last.dump();
    EXPECT_EQ(last.at("columns").front(), "XEO");
    EXPECT_EQ(last.at("columns").back(), "XFD");
    EXPECT_EQ(cellValue(last, 39, 15), "9");

    // One step further is refused, not cut short or moved back. The largest 64-bit row checks that
    // the limit test does not overflow by adding the page height first.
    EXPECT_EQ(readPage(path, {{"row", 1048538}}).value("error", ""), "超出工作表范围。");
    EXPECT_EQ(readPage(path, {{"column", 16370}}).value("error", ""), "超出工作表范围。");
    EXPECT_EQ(readPage(path, {{"row", INT64_MAX}}).value("error", ""), "超出工作表范围。");
}

TEST(WorkbookReadPage, ReadingStopsAfterThePageSoLaterDamageIsNotSeen) {
    TempDir dir;
    std::string rows;
    for (int r = 1; r <= 100; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(r) + "</v></c></row>";
    // The intact sheet is cut at the end of its data and given a row 101 whose cell is never
    // closed, so the XML is broken from that point on and sound before it.
    std::vector<ZipItem> items = bookItems(Book{{{"S", rows}}});
    for (ZipItem& i : items)
        if (i.name == "xl/worksheets/sheet1.xml")
            i.data = i.data.substr(0, i.data.find("</sheetData>")) +
                     "<row r=\"101\"><c r=\"A101\"><v>1</v></row>";
    writeFile(dir.file("b.xlsx"), makeZip(items));
    const Json first = readPage(dir.file("b.xlsx"));
    ASSERT_FALSE(first.contains("error")) << first.dump();
    EXPECT_EQ(cellValue(first, 39, 0), "40");
    // This page covers rows 70 to 109, so the reader must go through row 101. The error has to
    // name the damaged part.
    EXPECT_NE(readPage(dir.file("b.xlsx"), {{"row", 70}}).value("error", "").find("sheet1.xml"),
              std::string::npos);
}

TEST(WorkbookReadPage, RowsAboveThePageAreSkippedWithoutLosingWhatTheyCarry) {
    // Row 2 holds a shared formula's master whose other cell is on the page; row 3 has text
    // that looks like markup inside CDATA, row 4 a comment: none of it may confuse the skip.
    TempDir dir;
    Book book;
    book.sheets = {{"S", "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B60\" "
                         "si=\"7\">A2*2</f><v>0</v></c></row>"
                         "<row r=\"3\"><c r=\"A3\" "
                         "t=\"inlineStr\"><is><t><![CDATA[</row><f>x</f>]]></t></is></c></row>"
                         "<row r=\"4\"><!-- </row> --><c r=\"A4\"><v>4</v></c></row>"
                         "<row r=\"45\"><c r=\"A45\"><v>45</v></c><c r=\"B45\"><f t=\"shared\" "
                         "si=\"7\"/><v>90</v></c></row>"}};
    writeFile(dir.file("b.xlsx"), makeBook(book));
    // With row 41 at the top, row 45 has index 4. B45 is 43 rows below the master in B2, so A2*2
    // becomes A45*2 although B2 itself is not on the page.
    const Json page = readPage(dir.file("b.xlsx"), {{"row", 41}});
    ASSERT_FALSE(page.contains("error")) << page.dump();
    EXPECT_EQ(cellValue(page, 4, 0), "45");
    EXPECT_EQ(cellValue(page, 4, 1, "formula"), "A45*2");
    EXPECT_EQ(cellValue(page, 4, 1), "90");
    // Reading from the top takes the same rows through the normal path: the CDATA content comes
    // out as plain text, and the comment has not ended row 4 early.
    const Json top = readPage(dir.file("b.xlsx"));
    EXPECT_EQ(cellValue(top, 2, 0), "</row><f>x</f>");
    EXPECT_EQ(cellValue(top, 3, 0), "4");
}

TEST(WorkbookReadPage, SharedStringIndexOutOfRangeFailsTheRead) {
    TempDir dir;
    Book book;
    book.sharedStrings = {"<t>only</t>"};
    // Index 5 into a table of one string. The whole read fails with a message about shared
    // strings, rather than showing an empty cell.
    book.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"}};
    writeFile(dir.file("b.xlsx"), makeBook(book));
    EXPECT_NE(readPage(dir.file("b.xlsx")).value("error", "").find("共享字符串"),
              std::string::npos);
}

TEST(WorkbookReadPage, PrefixedElementsReadTheSame) {
    TempDir dir;
    // The sheet's data can stay empty, since the whole part is replaced below by one that binds
    // the prefix x to the same namespace. Names must be matched without regard to the prefix.
    std::vector<ZipItem> items = bookItems(Book{{{"S", ""}}});
    for (ZipItem& i : items)
        if (i.name == "xl/worksheets/sheet1.xml")
            i.data = "<x:worksheet "
                     "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                     "<x:sheetData><x:row r=\"2\"><x:c r=\"B2\" "
                     "t=\"inlineStr\"><x:is><x:t>hi</x:t></x:is></x:c>"
                     "</x:row></x:sheetData></x:worksheet>";
    writeFile(dir.file("b.xlsx"), makeZip(items));
    EXPECT_EQ(cellValue(readPage(dir.file("b.xlsx")), 1, 1), "hi");
}

// A package whose `part` is stored as it is (not deflated) and then has `from` in its bytes
// changed to `to` under the CRC-32 it had.
std::string withStoredPartChanged(std::vector<ZipItem> items, const std::string& part,
                                  const std::string& from, const std::string& to) {
    // The new text is as long as the old, so sizes stay the same and the checksum is the one sign
    // of the change.
    for (ZipItem& item : items)
        if (item.name == part)
            item.deflate = false;
    return withPartChanged(std::move(items), part, from, to);
}

// The same for a deflated part: its bytes as they are, a CRC-32 in its headers that they do not
// have. libzip checks the CRC-32 of a stored part it reads to the end, never of a deflated one.
std::string withDeflatedChecksumSpoilt(const std::vector<ZipItem>& items, const std::string& part) {
    // Spoilt in the finished archive, so the deflate stream and the sizes stay as makeZip wrote
    // them and inflate without complaint.
    std::string zip = makeZip(items);
    spoilChecksum(zip, part);
    return zip;
}

// A sheet of rows 1 to `count` with A = the row number. The prefixed form is read token by token,
// without the pass over the rows above a page.
std::vector<ZipItem> numberedSheet(int count, bool prefixed = false) {
    // Put before each element name; empty in the unprefixed form, where the namespace is the
    // default one.
    const std::string x = prefixed ? "x:" : "";
    std::string rows;
    for (int r = 1; r <= count; ++r) {
        const std::string n = std::to_string(r);
        rows += "<" + x + "row r=\"" + n + "\"><" + x + "c r=\"A" + n + "\"><" + x + "v>" + n +
                "</" + x + "v></" + x + "c></" + x + "row>";
    }
    // The part's body is replaced as a whole. The margins after the rows put the end of the sheet
    // data before the end of the part, so a checksum test has to read on past the last row.
    std::vector<ZipItem> items = bookItems(Book{{{"S"}}});
    for (ZipItem& item : items)
        if (item.name == "xl/worksheets/sheet1.xml")
            item.data = "<" + x + "worksheet xmlns" + (prefixed ? ":x" : "") +
                        "=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><" + x +
                        "sheetData>" + rows + "</" + x + "sheetData><" + x + "pageMargins/></" + x +
                        "worksheet>";
    return items;
}

TEST(WorkbookReadPage, AReadThatReachesThePartsEndChecksItsChecksum) {
    const std::string sheetPart = "xl/worksheets/sheet1.xml";
    // Longer than the reader takes in at once (512 KiB), so that a first page stops early.
    const std::vector<ZipItem> longSheet = numberedSheet(20000);
    // Both rows fit on the first page, so reading page 1 already reaches the end of this part.
    const std::vector<ZipItem> shortSheet =
        bookItems(Book{{{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                              "<row r=\"2\"><c r=\"B2\"><v>75</v></c></row>"}}});
    // B1 shows index 2, the last string, so filling the page takes the reader through the whole
    // table.
    Book strings;
    strings.sharedStrings = {"<t>item 1</t>", "<t>item 2</t>", "<t>item 3</t>"};
    strings.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                            "<c r=\"B1\" t=\"s\"><v>2</v></c></row>"}};
    const std::vector<ZipItem> stringsBook = bookItems(strings);
    const std::string sheetDamaged = "工作簿部件 " + sheetPart + " 已损坏，无法解压。";
    const std::string stringsDamaged = "工作簿部件 xl/sharedStrings.xml 已损坏，无法解压。";

    // The row is where the page starts: 61 gives rows 61 to 100 of a hundred-row sheet, which
    // include the changed 95, and 19961 gives the last 40 of 20000. The texts to change include
    // the tag around the number, since the bare number also stands in the row and cell references
    // and must be found just once.
    const struct {
        const char* name;
        std::string zip;
        int64_t row;
        std::string error; // empty: the page reads, showing `shown` in A1 of the page
        std::string shown = {};
    } cases[] = {
        {"a digit on the last page of a sheet",
         withStoredPartChanged(numberedSheet(100), sheetPart, "<v>95<", "<v>75<"), 61,
         sheetDamaged},
        {"a digit on the last page, read token by token",
         withStoredPartChanged(numberedSheet(100, true), sheetPart, "<x:v>95<", "<x:v>75<"), 61,
         sheetDamaged},
        {"a digit on the first page of a sheet that ends there",
         withStoredPartChanged(shortSheet, sheetPart, "<v>75<", "<v>95<"), 1, sheetDamaged},
        {"a deflated sheet, on its last page", withDeflatedChecksumSpoilt(longSheet, sheetPart),
         19961, sheetDamaged},
        {"a digit in the last shared string, shown on the page",
         withStoredPartChanged(stringsBook, "xl/sharedStrings.xml", "item 3", "item 8"), 1,
         stringsDamaged},
        {"deflated shared strings whose last one is shown",
         withDeflatedChecksumSpoilt(stringsBook, "xl/sharedStrings.xml"), 1, stringsDamaged},
        // Reading stops after the page: the bytes below it are never inflated, so the part
        // cannot be checked, and the page shows what it holds.
        {"a digit far below the page",
         withStoredPartChanged(numberedSheet(20000, true), sheetPart, "<x:v>19995<", "<x:v>19975<"),
         1, "", "1"},
        {"a deflated sheet, on a page far above its end",
         withDeflatedChecksumSpoilt(longSheet, sheetPart), 1, "", "1"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("b.xlsx"), c.zip);
        const Json page = readPage(dir.file("b.xlsx"), {{"row", c.row}});
        // A page that reads has no error member and gives an empty string here, so one comparison
        // serves both outcomes.
        EXPECT_EQ(page.value("error", ""), c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(cellValue(page, 0, 0), c.shown) << c.name;
        }
    }
}

} // namespace
