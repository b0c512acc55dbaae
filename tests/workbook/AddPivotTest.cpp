/*
 * Sends pivot requests to the workbook service and checks both the reply and the file it produces.
 * A test builds a small xlsx, asks for a sum or count of one column grouped by another, and reads
 * back the output through `last`, which names the file of the most recent call. Refused requests
 * must return one exact error and leave no file. Accepted ones must write cells, a pivot table
 * part and a cache that agree with one another, with the source workbook kept as it was.
 */
#include "NewSheetTestSupport.h"

using namespace wbtest;

namespace {

// Replies are compared as whole JSON objects, so the wording has to match exactly. The distinct
// texts also show which check refused a request.
const char* const kColumns = "分组列和数值列应是范围内不同的列，例如 A 和 B。";
const char* const kKind = "请选择求和或计数。";
const char* const kHeaders = "数据范围第一行需使用非空且不重复的列名。";

// Region | Amount | Note. Rows 2 to 6 hold three regions; 北区 has 2, the text n/a and 3;
// 东区 has no amount. Row 7 has no region.
Book salesBook() {
    // The cells are picked so that sum and count differ: for 北区 the sum skips n/a and gives 2 + 3
    // = 5, while the count takes each filled cell and gives 3. Expected results in several tests
    // are worked out from these rows, so a change here has to be carried through to them.
    Book book;
    book.sheets = {
        {"Q1's totals",
         sheetRow(1, textCell("A1", "Region") + textCell("B1", "Amount") + textCell("C1", "Note")) +
             sheetRow(2, textCell("A2", "北区") + numberCell("B2", "2") + textCell("C2", "x")) +
             sheetRow(3, textCell("A3", "南区") + numberCell("B3", "4") + textCell("C3", "y")) +
             sheetRow(4, textCell("A4", "北区") + textCell("B4", "n/a") + textCell("C4", "z")) +
             sheetRow(5, textCell("A5", "东区") + textCell("C5", "w")) +
             sheetRow(6, textCell("A6", "北区") + numberCell("B6", "3")) +
             sheetRow(7, numberCell("B7", "1") + textCell("C7", "v"))}};
    return book;
}

// What openpyxl finds of each pivot table and its cache.
const char* const kReadPivots = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for p in ws._pivots:
        c = p.cache
        src = c.cacheSource.worksheetSource
        f = p.dataFields[0]
        items = [i.x for i in p.pivotFields[p.rowFields[0].x].items]
        print(ws.title, p.location.ref, f.name, f.subtotal, p.rowFields[0].x, f.fld, items,
              src.sheet, src.ref, [cf.name for cf in c.cacheFields], len(c.records.r),
              p.pivotTableStyleInfo.name, sep='|')
)";

// `last` moves on with each operation, so a test that needs an earlier output again has to copy
// the path before its next call.
class WorkbookPivot : public NewSheetTest {
protected:
    // Arguments are passed on exactly as given, so cases such as " a " or "$B" show how the
    // operation itself reads them.
    Json pivot(const std::string& path, const std::string& range, const std::string& group,
               const std::string& measure, const std::string& kind) {
        return operate({{"operation", "pivot"},
                        {"path", path},
                        {"kind", kind},
                        {"range", range},
                        {"group", group},
                        {"measure", measure}});
    }

    // The written values of the new sheet, row by row as "a|b", up to the first empty row.
    std::vector<std::string> values(const std::string& sheet) {
        const Json page = request({{"operation", "read"}, {"path", last}, {"sheet", sheet}});
        std::vector<std::string> out;
        for (int r = 0; r < 40; ++r) {
            // Both cells have to be empty to end the table. An empty group key leaves column A
            // blank beside a real number, and stopping there would cut the A1:C7 case off after
            // its header.
            if (cellValue(page, r, 0).empty() && cellValue(page, r, 1).empty())
                break;
            out.push_back(cellValue(page, r, 0) + "|" + cellValue(page, r, 1) + "|" +
                          cellValue(page, r, 1, "kind"));
        }
        return out;
    }
};

// Cases that break two rules show which check comes first. A1:A6 has a single column and also
// lacks B, yet it gets the rectangle message, so the range is judged before the columns.
TEST_F(WorkbookPivot, ChecksRunInOrderAndNothingIsWrittenOnFailure) {
    const std::string sales = book(salesBook());
    // K | "K " | K | an ideographic space | nothing | V
    Book headed;
    // The chosen range decides the fault: A1:C2 holds K twice, C1:D2 has a header of only an
    // ideographic space, which counts as blank, and E1:F2 and F1:G2 each include an empty header
    // cell.
    headed.sheets = {
        {"H", sheetRow(1, textCell("A1", "K") + textCell("B1", "K ") + textCell("C1", "K") +
                              textCell("D1", "\u3000") + textCell("F1", "V")) +
                  sheetRow(2, textCell("A2", "x") + numberCell("B2", "1") + numberCell("C2", "2") +
                                  numberCell("D2", "3") + numberCell("E2", "4") +
                                  numberCell("F2", "5"))}};
    const std::string headers = book(headed, "headers.xlsx");
    // Column letters are read without regard to case or outer spaces, so "a" and " A " are the
    // same column and are refused as equal. A dollar sign or a row number is not accepted here,
    // though ranges may carry both. XFE is one past XFD, the last column of an xlsx sheet.
    const struct {
        std::string path, range, group, measure, kind, error;
    } cases[] = {
        {sales, "A1:B", "A", "B", "sum", kRangeFormatMessage},
        {sales, "A1:A6", "A", "B", "sum", kRectangleMessage},
        {sales, "A1:B10001", "A", "B", "sum", kRectangleMessage},
        {sales, "A1:C6", "A", "A", "sum", kColumns},
        {sales, "A1:C6", "a", " A ", "count", kColumns},
        {sales, "A1:C6", "D", "B", "sum", kColumns},
        {sales, "B1:C6", "A", "B", "sum", kColumns},
        {sales, "A1:C6", "1", "B", "sum", kColumns},
        {sales, "A1:C6", "", "B", "sum", kColumns},
        {sales, "A1:C6", "A", "XFE", "sum", kColumns},
        {sales, "A1:C6", "A", "$B", "sum", kColumns},
        {sales, "A1:C6", "A", "A1", "sum", kColumns},
        // The columns are checked before the kind, the kind before the headers.
        {sales, "A1:C6", "A", "A", "avg", kColumns},
        {sales, "A1:C6", "A", "B", "avg", kKind},
        {sales, "A1:C6", "A", "B", "Sum", kKind},
        {sales, "A1:C6", "A", "B", "", kKind},
        {headers, "A1:C2", "A", "B", "avg", kKind},
        {headers, "A1:C2", "A", "B", "sum", kHeaders},
        {headers, "C1:D2", "C", "D", "sum", kHeaders},
        {headers, "E1:F2", "E", "F", "sum", kHeaders},
        {headers, "F1:G2", "F", "G", "count", kHeaders},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pivot(c.path, c.range, c.group, c.measure, c.kind), Json({{"error", c.error}}))
            << c.range << " " << c.group << " " << c.measure << " " << c.kind;
        // The reply could be right while a file was still left behind, so the output is checked
        // separately.
        EXPECT_FALSE(lastExists()) << c.range;
    }
    // Names are compared untrimmed: "K" and "K " are two names.
    EXPECT_EQ(pivot(headers, "A1:B2", "A", "B", "sum"), Json({{"result", "透视"}}));
    EXPECT_EQ(values("透视"),
              (std::vector<std::string>{"K|合计 · K |text", "x|1|number", "总计|1|number"}));
}

// Each case starts from the same source, not from the previous output, so the new sheet is called
// 透视 every time. Keys sort by their UTF-8 bytes: 东 starts with E4, 北 with E5 8C and 南 with E5 8D.
TEST_F(WorkbookPivot, SumsAndCountsByDisplayedKeyInByteOrder) {
    const std::string source = book(salesBook());
    // The location spans the header, one row per key and the total, so three keys give 1 + 3 + 1 =
    // 5 rows, or A1:B5. A key with nothing to add or count keeps its row and shows 0, such as note
    // v, whose row has no region.
    const struct {
        std::string range, group, measure, kind, location;
        std::vector<std::string> rows;
    } cases[] = {
        {"A1:B6",
         "A",
         "B",
         "sum",
         "A1:B5",
         {"Region|合计 · Amount|text", "东区|0|number", "北区|5|number", "南区|4|number",
          "总计|9|number"}},
        {"A1:B6",
         " a ",
         "b",
         "count",
         "A1:B5",
         {"Region|计数 · Amount|text", "东区|0|number", "北区|3|number", "南区|1|number",
          "总计|4|number"}},
        // An empty group cell is a key, the empty text, and sorts first.
        {"A1:C7",
         "A",
         "B",
         "sum",
         "A1:B6",
         {"Region|合计 · Amount|text", "|1|number", "东区|0|number", "北区|5|number",
          "南区|4|number", "总计|10|number"}},
        // Grouped by the notes, counting regions: rows without a note share the empty key.
        {"$A$1:$C$7",
         "C",
         "A",
         "count",
         "A1:B8",
         {"Note|计数 · Region|text", "|1|number", "v|0|number", "w|1|number", "x|1|number",
          "y|1|number", "z|1|number", "总计|5|number"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range + " " + c.kind);
        ASSERT_EQ(pivot(source, c.range, c.group, c.measure, c.kind), Json({{"result", "透视"}}));
        EXPECT_EQ(values("透视"), c.rows);
        const std::string table = zipPart(last, "xl/pivotTables/pivotTable1.xml");
        EXPECT_NE(table.find("<location ref=\"" + c.location + "\""), std::string::npos);
        EXPECT_NE(table.find(" subtotal=\"" + c.kind + "\""), std::string::npos);
    }
}

TEST_F(WorkbookPivot, KeysAreTheDisplayedValues) {
    Book b;
    b.cellFormats = {0, 10}; // 0.00%
    b.sheets = {{"P", sheetRow(1, textCell("A1", "Share") + textCell("B1", "Count")) +
                          sheetRow(2, numberCell("A2", "0.5", 1) + numberCell("B2", "1")) +
                          sheetRow(3, numberCell("A3", "0.25", 1) + numberCell("B3", "2")) +
                          sheetRow(4, numberCell("A4", "0.50", 1) + numberCell("B4", "4")) +
                          sheetRow(5, numberCell("A5", "0.5") + numberCell("B5", "8"))}};
    ASSERT_EQ(pivot(book(b), "A1:B5", "A", "B", "sum"), Json({{"result", "透视"}}));
    EXPECT_EQ(values("透视"),
              (std::vector<std::string>{"Share|合计 · Count|text", "0.5|8|number",
                                        "25.00%|2|number", "50.00%|5|number", "总计|15|number"}));
}

TEST_F(WorkbookPivot, WritesARealPivotTableThatOpenpyxlReads) {
    const std::string source = book(salesBook());
    ASSERT_EQ(pivot(source, "A1:C6", "A", "B", "sum"), Json({{"result", "透视"}}));
    // One pivot adds a sheet, a table, a cache definition and its records, plus three relationship
    // parts that link them. The comparison depends on order, and this list is sorted by path.
    EXPECT_EQ(addedParts(source, last),
              (std::vector<std::string>{
                  "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels",
                  "xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/pivotCacheRecords1.xml",
                  "xl/pivotTables/_rels/pivotTable1.xml.rels", "xl/pivotTables/pivotTable1.xml",
                  "xl/worksheets/_rels/sheet2.xml.rels", "xl/worksheets/sheet2.xml"}));
    expectOriginalKept(source, last);
    expectNewPartsWellFormed(source, last);

    const std::string table = zipPart(last, "xl/pivotTables/pivotTable1.xml");
    for (const char* piece :
         {"<location ref=\"A1:B5\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>",
          " rowGrandTotals=\"1\" colGrandTotals=\"1\"",
          "<pivotField axis=\"axisRow\" showAll=\"0\" defaultSubtotal=\"0\">",
          "<rowFields count=\"1\"><field x=\"0\"/></rowFields>",
          "<dataField name=\"合计 · Amount\" fld=\"1\" subtotal=\"sum\"",
          "<pivotTableStyleInfo name=\"PivotStyleMedium9\" showRowHeaders=\"1\" "
          "showColHeaders=\"1\""})
        EXPECT_NE(table.find(piece), std::string::npos) << piece;
    // Only the grouping field lists its distinct values; the others carry a summary. Amount is
    // empty in B5 and text in B4, hence the blank and mixed flags, and its numbers 2, 4 and 3 give
    // the minimum and maximum.
    const std::string cache = zipPart(last, "xl/pivotCache/pivotCacheDefinition1.xml");
    for (const char* piece :
         {"<worksheetSource ref=\"A1:C6\" sheet=\"Q1's totals\"/>", "recordCount=\"5\"",
          "<cacheField name=\"Region\" numFmtId=\"0\"><sharedItems count=\"3\"><s v=\"东区\"/>"
          "<s v=\"北区\"/><s v=\"南区\"/></sharedItems></cacheField>",
          "<cacheField name=\"Amount\" numFmtId=\"0\"><sharedItems containsBlank=\"1\" "
          "containsMixedTypes=\"1\" containsNumber=\"1\" containsInteger=\"1\" minValue=\"2\" "
          "maxValue=\"4\"/>",
          "<cacheField name=\"Note\" numFmtId=\"0\"><sharedItems containsBlank=\"1\"/>"})
        EXPECT_NE(cache.find(piece), std::string::npos) << piece;
    // In a record, x is a zero-based index into the shared items. 北区 is second in sorted order, so
    // row 2 begins with 1, while its amount and note stand inline.
    EXPECT_NE(zipPart(last, "xl/pivotCache/pivotCacheRecords1.xml")
                  .find("count=\"5\"><r><x v=\"1\"/><n v=\"2\"/><s v=\"x\"/></r>"),
              std::string::npos);
    const std::string workbook = zipPart(last, "xl/workbook.xml");
    EXPECT_NE(workbook.find("<pivotCaches><pivotCache cacheId=\"1\" r:id=\"rId"), std::string::npos)
        << workbook;

    EXPECT_EQ(python(kReadPivots, {last}),
              "透视|A1:B5|合计 · Amount|sum|0|1|[0, 1, 2]|Q1's totals|A1:C6|['Region', 'Amount', "
              "'Note']|5|PivotStyleMedium9\n");
}

// The first output becomes the source here, so the new parts, cache id and sheet name all have to
// avoid those already taken. The first cache covers only A1:B6 and could not supply the Note
// column.
TEST_F(WorkbookPivot, SecondPivotGetsItsOwnCacheAndKeepsTheFirst) {
    const std::string source = book(salesBook());
    ASSERT_EQ(pivot(source, "A1:B6", "A", "B", "sum"), Json({{"result", "透视"}}));
    const std::string first = last;
    ASSERT_EQ(pivot(first, "A1:C7", "C", "B", "count"), Json({{"result", "透视2"}}));
    EXPECT_EQ(addedParts(first, last),
              (std::vector<std::string>{
                  "xl/pivotCache/_rels/pivotCacheDefinition2.xml.rels",
                  "xl/pivotCache/pivotCacheDefinition2.xml", "xl/pivotCache/pivotCacheRecords2.xml",
                  "xl/pivotTables/_rels/pivotTable2.xml.rels", "xl/pivotTables/pivotTable2.xml",
                  "xl/worksheets/_rels/sheet3.xml.rels", "xl/worksheets/sheet3.xml"}));
    expectOriginalKept(first, last);
    expectNewPartsWellFormed(first, last);
    EXPECT_NE(zipPart(last, "xl/pivotTables/pivotTable2.xml").find(" cacheId=\"2\""),
              std::string::npos);
    // The first line shows that the earlier pivot still reads correctly. In the second, field 2 is
    // Note, and rows 2 to 7 give six records with six different notes, the empty one included.
    EXPECT_EQ(python(kReadPivots, {last}),
              "透视|A1:B5|合计 · Amount|sum|0|1|[0, 1, 2]|Q1's totals|A1:B6|['Region', "
              "'Amount']|5|PivotStyleMedium9\n"
              "透视2|A1:B8|计数 · Amount|count|2|1|[0, 1, 2, 3, 4, 5]|Q1's totals|A1:C7|"
              "['Region', 'Amount', 'Note']|6|PivotStyleMedium9\n");
}

// Each group's sum fits a double, but the grand total 1E308 + 1.7E308 = 2.7E308 is above the limit
// of about 1.8E308. Counting adds no amounts, and A1:B2 leaves out the second one, so both
// succeed.
TEST_F(WorkbookPivot, TotalsPastTheLargestNumberAreRefused) {
    Book b;
    b.sheets = {{"Big", sheetRow(1, textCell("A1", "K") + textCell("B1", "V")) +
                            sheetRow(2, textCell("A2", "a") + numberCell("B2", "1E308")) +
                            sheetRow(3, textCell("A3", "b") + numberCell("B3", "1.7E308"))}};
    const std::string source = book(b);
    EXPECT_EQ(pivot(source, "A1:B3", "A", "B", "sum"),
              Json({{"error", "合计超出可表示的数值范围。"}}));
    EXPECT_FALSE(lastExists());
    EXPECT_EQ(pivot(source, "A1:B3", "A", "B", "count"), Json({{"result", "透视"}}));
    EXPECT_EQ(pivot(source, "A1:B2", "A", "B", "sum"), Json({{"result", "透视"}}));
    EXPECT_EQ(values("透视"), (std::vector<std::string>{"K|合计 · V|text", "a|1E+308|number",
                                                        "总计|1E+308|number"}));
}

// Rows 1 to 10000 are the tallest range accepted; 10001 is refused above. That leaves 9999 data
// rows, and r % 7 spreads them over seven keys, so header, keys and total make 9 rows.
TEST_F(WorkbookPivot, TenThousandRowsBecomeOneRecordEach) {
    std::string rows =
        sheetRow(1, textCell("A1", "Key") + textCell("B1", "Value") + textCell("C1", "Other"));
    for (int r = 2; r <= 10000; ++r) {
        const std::string n = std::to_string(r);
        rows += sheetRow(r, textCell("A" + n, "k" + std::to_string(r % 7)) +
                                numberCell("B" + n, "1") + numberCell("C" + n, n));
    }
    ASSERT_EQ(pivot(book(Book({{"Long", rows}})), "A1:C10000", "A", "B", "count"),
              Json({{"result", "透视"}}));
    const std::vector<std::string> written = values("透视");
    ASSERT_EQ(written.size(), 9u);
    EXPECT_EQ(written.back(), "总计|9999|number");
    // Grouping does not shrink the cache: repeated keys still get one record per source row.
    EXPECT_NE(zipPart(last, "xl/pivotCache/pivotCacheDefinition1.xml").find("recordCount=\"9999\""),
              std::string::npos);
}

} // namespace
