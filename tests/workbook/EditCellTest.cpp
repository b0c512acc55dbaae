/*
 * Drives the edit operation on small workbooks built in a temporary folder and checks both the
 * answer and the file it writes. edit() sends one request with a fresh numbered output and stores
 * that path in last. readLast() and sheetXml() open whatever last names, so they need an edit
 * before them and show the latest one only. The source file is left as it was, so edits in one
 * test start from the same content unless the test passes last back in as the path.
 */
#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace wbtest;

namespace {

class WorkbookEditCell : public ::testing::Test {
protected:
    // A second call with the same name writes to the same path, so a test that needs two books at
    // once gives the other one its own name.
    std::string book(const Book& b, const std::string& name = "b.xlsx") {
        writeFile(dir.file(name), makeBook(b));
        return dir.file(name);
    }

    // The sheet field is sent even when it is empty. The first sheet is edited then: with two
    // sheets, A1 in a formula for B1 is read from the first.
    Json edit(const std::string& path, const std::string& cell, const std::string& kind,
              const std::string& value, const std::string& sheet = "") {
        // The number goes up before the request is sent, so a refused edit uses one up too, and
        // last may then name a file that was not written.
        ++outputs;
        last = dir.file("out" + std::to_string(outputs) + ".xlsx");
        return request({{"operation", "edit"},
                        {"path", path},
                        {"output", last},
                        {"sheet", sheet},
                        {"cell", cell},
                        {"kind", kind},
                        {"value", value}});
    }

    Json readLast(const Json& fields = Json::object()) {
        Json r = {{"operation", "read"}, {"path", last}};
        // These fields are laid over the defaults, so a caller can replace the path as well as add
        // to the request.
        for (const auto& [k, v] : fields.items())
            r[k] = v;
        return request(r);
    }

    // Gives the raw markup, for what a read answer does not show: escapes, element order and
    // leftover attributes.
    std::string sheetXml() { return zipPart(last, "xl/worksheets/sheet1.xml"); }

    TempDir dir;
    std::string last;
    int outputs = 0;
};

// Cells A1, C1 and B3 leave gaps: row 2 is absent and so is B1, which lets tests insert between
// existing rows and cells. D5:E6 is merged, with D5 as its editable corner.
Book plainBook() {
    Book b;
    // A cell's s attribute is an index into this list, so C1 with s="1" gets format 10, a
    // percentage with two decimals.
    b.cellFormats = {0, 10};
    b.sheets = {{"S",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" s=\"1\"><v>0.5</v></c></row>"
                 "<row r=\"3\"><c r=\"B3\"><v>3</v></c></row>",
                 "<mergeCells count=\"1\"><mergeCell ref=\"D5:E6\"/></mergeCells>",
                 "<dimension ref=\"A1:C3\"/>"}};
    return b;
}

// Rows with two faults fix the order of the checks: an overlong value is reported before an
// unknown kind, and so is a cell inside a merged range. Each case starts from an unedited source,
// so the rows do not depend on each other.
TEST_F(WorkbookEditCell, ChecksAndMessagesInOrder) {
    const std::string plain = book(plainBook());
    Book locked = plainBook();
    // The element has sheet="0", and the edit is still expected to be refused: its presence is
    // enough.
    locked.sheets[0].after = "<sheetProtection sheet=\"0\" objects=\"1\"/>";
    const std::string protectedPath = book(locked, "locked.xlsx");
    // One character over the longest accepted value. The limit holds for every kind, even for
    // blank, which otherwise ignores the value.
    const std::string big(32768, 'x');
    const std::string fits(32767, 'x');
    // One of error and result is empty in each row, and the empty one asserts that the answer
    // carries no such text. XFE1 and A1048577 lie just past the last column and row. Numbers may
    // have blanks around them, the ideographic space included, and may be hexadecimal, but 1e400
    // overflows a double and is refused like inf and nan.
    const struct {
        std::string path, cell, kind, value, error, result;
    } cases[] = {
        // Protection comes first, even with a bad reference and a bad kind.
        {protectedPath, "nonsense", "wrong", "", "工作表已保护。请在表格软件中解除保护后再编辑。",
         ""},
        {plain, "B0", "text", "x", "请输入有效的单元格位置，例如 B2。", ""},
        {plain, "XFE1", "text", "x", "请输入有效的单元格位置，例如 B2。", ""},
        {plain, "A1048577", "text", "x", "请输入有效的单元格位置，例如 B2。", ""},
        {plain, "1A", "text", "x", "请输入有效的单元格位置，例如 B2。", ""},
        {plain, "B2", "blank", std::string(40000, 'x'), "单元格内容太长。", ""},
        {plain, "B2", "wrong", big, "单元格内容太长。", ""},
        {plain, "B2", "text", fits, "", "文本已保存"},
        {plain, "E6", "text", "x", "合并单元格请编辑左上角 D5。", ""},
        {plain, "D6", "wrong", "x", "合并单元格请编辑左上角 D5。", ""},
        {plain, "D5", "text", "corner", "", "文本已保存"},
        {plain, "B2", "number", "", "请输入有效的数字。", ""},
        {plain, "B2", "number", "1,000", "请输入有效的数字。", ""},
        {plain, "B2", "number", "inf", "请输入有效的数字。", ""},
        {plain, "B2", "number", "Infinity", "请输入有效的数字。", ""},
        {plain, "B2", "number", "nan", "请输入有效的数字。", ""},
        {plain, "B2", "number", "1e400", "请输入有效的数字。", ""},
        {plain, "B2", "number", "12abc", "请输入有效的数字。", ""},
        {plain, "B2", "number", " \t-12.5e1\u3000", "", "数值已保存"},
        {plain, "B2", "number", "0x1.8p3", "", "数值已保存"},
        {plain, "B2", "number", ".5", "", "数值已保存"},
        {plain, "B2", "formula", "=", "请输入以 = 开头的公式。", ""},
        {plain, "B2", "formula", "A1+1", "请输入以 = 开头的公式。", ""},
        {plain, "B2", "formula", "  =A1+1", "", "计算结果：2"},
        {plain, "B2", "Text", "x", "请选择单元格内容类型。", ""},
        {plain, " b2 ", "blank", "ignored", "", "单元格已清空"},
        {plain, "$B$2", "text", "x", "", "文本已保存"},
    };
    for (const auto& c : cases) {
        const Json r = edit(c.path, c.cell, c.kind, c.value);
        EXPECT_EQ(r.value("error", ""), c.error) << c.cell << " " << c.kind;
        EXPECT_EQ(r.value("result", ""), c.result) << c.cell << " " << c.kind;
    }
}

TEST_F(WorkbookEditCell, StoredValuesReadBack) {
    const std::string path = book(plainBook());
    // Blanks around a number and a reference are dropped, while the text edit below keeps its own.
    EXPECT_EQ(edit(path, " c1 ", "number", " 0.25 ").value("result", ""), "数值已保存");
    // cellValue counts rows and columns from zero, so 0, 2 is C1 and 1, 1 is B2.
    Json page = readLast();
    // The percent style stays with the cell.
    EXPECT_EQ(cellValue(page, 0, 2), "25.00%");
    // The editable value is the stored number, not the 25.00% on display, so saving it again does
    // not change the cell.
    EXPECT_EQ(cellValue(page, 0, 2, "editable"), "0.25");
    EXPECT_EQ(cellValue(page, 0, 2, "kind"), "number");

    // XML cannot hold U+0001, and a parser would turn a raw carriage return into a line feed, so
    // both need the _xHHHH_ form. Typed text that already looks like such an escape has to be
    // protected too, or _x0041_ would come back as A.
    EXPECT_EQ(edit(path, "B2", "text", "  a<b>&\"c\"\u0001\r\n_x0041_  ").value("result", ""),
              "文本已保存");
    page = readLast();
    EXPECT_EQ(cellValue(page, 1, 1), "  a<b>&\"c\"\u0001\r\n_x0041_  ");
    EXPECT_EQ(cellValue(page, 1, 1, "kind"), "text");
    EXPECT_NE(sheetXml().find("_x0001__x000D_"), std::string::npos);

    // This starts from the source again, where A1 still holds 1.
    EXPECT_EQ(edit(path, "A1", "blank", "").value("result", ""), "单元格已清空");
    page = readLast();
    EXPECT_EQ(cellValue(page, 0, 0, "editable"), "");
    EXPECT_EQ(cellValue(page, 0, 0), "");
}

// Each output becomes the next source, so the insertions add up. They cover a cell between two
// others (B1), before the first (A3) and after the last (Z3), and a row between others (A2, A4)
// and at the end (C10).
TEST_F(WorkbookEditCell, RowsAndCellsStayInOrder) {
    const std::string path = book(plainBook());
    std::string current = path;
    for (const char* cell : {"B1", "A2", "Z3", "A3", "C10", "A4"}) {
        EXPECT_EQ(edit(current, cell, "number", "7").value("result", ""), "数值已保存") << cell;
        current = last;
    }
    // Every row (new ones included) carries its number before its cells.
    const std::string xml = sheetXml();
    std::vector<std::string> order;
    // Collects every r attribute in document order, rows and cells alike. The leading space in the
    // pattern keeps ref attributes out, and 4 is the length of the pattern.
    for (size_t at = xml.find(" r=\""); at != std::string::npos; at = xml.find(" r=\"", at + 1))
        order.push_back(xml.substr(at + 4, xml.find('"', at + 4) - at - 4));
    EXPECT_EQ(order, (std::vector<std::string>{"1", "A1", "B1", "C1", "2", "A2", "3", "A3", "B3",
                                               "Z3", "4", "A4", "10", "C10"}));
    // The range grows from A1:C3 in both directions: column Z comes from Z3 and row 10 from C10.
    EXPECT_NE(xml.find("<dimension ref=\"A1:Z10\"/>"), std::string::npos) << xml;
    EXPECT_EQ(cellValue(readLast(), 9, 2), "7");
}

TEST_F(WorkbookEditCell, EmptySheetGetsItsFirstRow) {
    Book b;
    b.sheets = {{"S", ""}};
    // The part is changed before zipping to get a self-closing sheetData, which has to be opened
    // up before it can hold a row. 23 is the length of the replaced pair of tags, and replace
    // throws if the pair is not found.
    std::vector<ZipItem> items = bookItems(b);
    for (ZipItem& i : items)
        if (i.name == "xl/worksheets/sheet1.xml")
            i.data.replace(i.data.find("<sheetData></sheetData>"), 23, "<sheetData/>");
    writeFile(dir.file("empty.xlsx"), makeZip(items));
    EXPECT_EQ(edit(dir.file("empty.xlsx"), "C2", "text", "first").value("result", ""),
              "文本已保存");
    EXPECT_EQ(cellValue(readLast(), 1, 2), "first");
}

// With the element gone there is no place for a cell, so the answer must be an error and not a
// success that stored nothing.
TEST_F(WorkbookEditCell, SheetWithoutSheetDataIsNotReportedAsEdited) {
    // This name hides the fixture's book(), so the file is written directly.
    Book book;
    book.sheets = {{"S", ""}};
    std::vector<ZipItem> items = bookItems(book);
    for (ZipItem& i : items)
        if (i.name == "xl/worksheets/sheet1.xml")
            i.data.replace(i.data.find("<sheetData></sheetData>"), 23, "");
    writeFile(dir.file("nodata.xlsx"), makeZip(items));
    EXPECT_EQ(edit(dir.file("nodata.xlsx"), "A1", "text", "x").value("error", ""),
              "工作表缺少单元格数据，无法编辑。");
}

// C5 has no row yet and takes style 1 from column C, so 0.5 shows as 50.00%. B2 joins row 2, which
// carries style 2, so 1234 shows as 1,234.00.
TEST_F(WorkbookEditCell, NewCellsTakeTheirColumnOrRowStyle) {
    Book b;
    b.cellFormats = {0, 10, 4};
    b.sheets = {
        {"S", "<row r=\"2\" s=\"2\" customFormat=\"1\"><c r=\"A2\" s=\"2\"><v>1</v></c></row>", "",
         "<cols><col min=\"3\" max=\"3\" width=\"9\" style=\"1\" customWidth=\"1\"/></cols>"}};
    const std::string path = book(b);
    edit(path, "C5", "number", "0.5");
    EXPECT_EQ(cellValue(readLast(), 4, 2), "50.00%");
    edit(path, "B2", "number", "1234");
    EXPECT_EQ(cellValue(readLast(), 1, 1), "1,234.00");
}

TEST_F(WorkbookEditCell, FormulaEditKeepsTheOldValueUntilRecalculated) {
    Book b;
    b.calcChain = true;
    b.sheets = {{"S", "<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><v>40</v></c></row>"}};
    const std::string path = book(b);
    // The answer gives the new result, 2*3 = 6, but the file keeps 40 as the stored value of B1.
    EXPECT_EQ(edit(path, "B1", "formula", "=A1*3").value("result", ""), "计算结果：6");
    const Json page = readLast();
    EXPECT_EQ(cellValue(page, 0, 1), "40");
    EXPECT_EQ(cellValue(page, 0, 1, "formula"), "A1*3");
    // A formula cell reads back as text, with the formula in its own field.
    EXPECT_EQ(cellValue(page, 0, 1, "kind"), "text");
    const std::string workbook = zipPart(last, "xl/workbook.xml");
    // These two flags make the spreadsheet program recalculate on opening, which is what replaces
    // the outdated 40.
    EXPECT_NE(workbook.find("fullCalcOnLoad=\"1\""), std::string::npos) << workbook;
    EXPECT_NE(workbook.find("forceFullCalc=\"1\""), std::string::npos);
    // The calculation chain no longer matches and is gone with its relationship and type.
    const std::vector<std::string> names = zipNames(last);
    EXPECT_EQ(std::count(names.begin(), names.end(), "xl/calcChain.xml"), 0);
    EXPECT_EQ(zipPart(last, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
    EXPECT_EQ(zipPart(last, "[Content_Types].xml").find("calcChain"), std::string::npos);

    // An unknown function does not block saving; only the calculated result is missing from the
    // answer. The same goes for A1 referring to itself below.
    EXPECT_EQ(edit(path, "C1", "formula", "=UNKNOWNFN(A1)").value("result", ""),
              "公式已保存，由表格软件重新计算");
    EXPECT_EQ(edit(path, "A1", "formula", "=A1+1").value("result", ""),
              "公式已保存，由表格软件重新计算");
    // A plain value edit keeps the chain.
    edit(path, "C1", "number", "1");
    const std::vector<std::string> kept = zipNames(last);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "xl/calcChain.xml"), 1);
    EXPECT_EQ(zipPart(last, "xl/workbook.xml").find("fullCalcOnLoad"), std::string::npos);
}

// Only B1 holds the text of the shared formula; B2 and B3 just name its group. Once B1 becomes a
// number, each of them needs a formula of its own, shifted to its row, with its stored value kept.
TEST_F(WorkbookEditCell, EditingASharedMasterKeepsItsOtherCells) {
    Book b;
    b.sheets = {{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" "
                      "ref=\"B1:B3\" si=\"0\">A1*10</f><v>10</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" "
                      "si=\"0\"/><v>20</v></c></row>"
                      "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><f t=\"shared\" "
                      "si=\"0\"/><v>30</v></c></row>"}};
    const std::string path = book(b);
    EXPECT_EQ(edit(path, "B1", "number", "5").value("result", ""), "数值已保存");
    const Json page = readLast();
    EXPECT_EQ(cellValue(page, 0, 1, "formula"), "");
    EXPECT_EQ(cellValue(page, 1, 1, "formula"), "A2*10");
    EXPECT_EQ(cellValue(page, 2, 1, "formula"), "A3*10");
    EXPECT_EQ(cellValue(page, 2, 1), "30");
    // No cell may still point to group 0, since the cell that defined it is gone.
    EXPECT_EQ(sheetXml().find("si=\"0\""), std::string::npos) << sheetXml();
    // Editing a child leaves the master and the other child alone.
    edit(path, "B2", "text", "x");
    const Json child = readLast();
    EXPECT_EQ(cellValue(child, 0, 1, "formula"), "A1*10");
    EXPECT_EQ(cellValue(child, 2, 1, "formula"), "A3*10");
}

TEST_F(WorkbookEditCell, ChartSheetsAndFormulasAcrossSheets) {
    Book b;
    b.sheets = {{"Main", "<row r=\"1\"><c r=\"A1\"><v>4</v></c></row>"},
                {"Other Sheet", "<row r=\"2\"><c r=\"B2\"><v>6</v></c><c r=\"C2\" "
                                "t=\"inlineStr\"><is><t>x</t></is></c></row>"}};
    const std::string path = book(b);
    // The text in C2 lies inside the range but does not count, so the sum is 4 + 6.
    EXPECT_EQ(edit(path, "B1", "formula", "=SUM(A1,'Other Sheet'!B2:C2)").value("result", ""),
              "计算结果：10");
    // Sheet names match regardless of case, and A1 is looked up on the edited sheet. It is empty
    // there, hence 0; the first sheet would give 4.
    EXPECT_EQ(edit(path, "A5", "formula", "=SUM(A1)", "other sheet").value("result", ""),
              "计算结果：0");
    EXPECT_EQ(edit(path, "B1", "formula", "=Missing!A1").value("result", ""),
              "公式已保存，由表格软件重新计算");
}

// Hostile formulas must not take the helper's stack: whatever the request, one answer comes back
// on a stack of 1 MiB.
TEST_F(WorkbookEditCell, DeepFormulasAreAnsweredOnASmallStack) {
    constexpr size_t kStack = 1 << 20;
    // Each of A1 to A5 negates the next cell 8000 times, so every link is far beyond the nesting
    // limit by itself.
    const std::string minus(8000, '-');
    std::string row = "<row r=\"1\">";
    for (int i = 1; i <= 5; ++i)
        row += "<c r=\"A" + std::to_string(i) + "\"><f>" + minus + "A" + std::to_string(i + 1) +
               "</f></c>";
    row += "</row>";
    const std::string chain = book(Book({{"S", row}}), "chain.xlsx");
    const std::string plain = book(plainBook());
    // Calls runHelper directly to set the stack size. It leaves last alone, so readLast() does not
    // see these outputs.
    const auto editOnSmallStack = [&](const std::string& path, const std::string& cell,
                                      const std::string& value) {
        const RunResult run = runHelper(
            fullRequest({{"operation", "edit"},
                         {"path", path},
                         {"output", dir.file("small-" + std::to_string(++outputs) + ".xlsx")},
                         {"cell", cell},
                         {"kind", "formula"},
                         {"value", value}})
                .dump(),
            kStack);
        EXPECT_EQ(run.status, 0) << value.substr(0, 20);
        // Exactly one line break means exactly one answer.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);
        // Empty output becomes an empty object, so the checks fail with a message where parsing
        // would throw.
        return run.output.empty() ? Json::object() : Json::parse(run.output);
    };
    const std::string tooDeep = "公式嵌套层数太多（最多 64 层），请简化公式。";
    // The typed formula is shallow and gets saved. The depth lies in the cell it reads, so only
    // the result is missing.
    EXPECT_EQ(editOnSmallStack(chain, "B1", "=A1").value("result", ""),
              "公式已保存，由表格软件重新计算");
    EXPECT_EQ(
        editOnSmallStack(plain, "B2", "=" + std::string(4095, '(') + "1" + std::string(4095, ')'))
            .value("error", ""),
        tooDeep);
    EXPECT_EQ(editOnSmallStack(plain, "B2", "=" + std::string(8190, '-') + "1").value("error", ""),
              tooDeep);
    // Each term takes three characters, the first one counting its equals sign. The loop stops at
    // 8181 characters, which is 2727 terms, and as A1 is 1 the sum is 2727 too.
    std::string sum = "=A1";
    while (sum.size() < 8180)
        sum += "+A1";
    const Json summed = editOnSmallStack(plain, "B2", sum);
    EXPECT_EQ(summed.value("result", ""), "计算结果：" + std::to_string(sum.size() / 3))
        << summed.dump();
}

} // namespace
