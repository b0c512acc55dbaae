#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wbtest;

namespace {

constexpr int kRows = 1500;
const std::string kSheetPart = "xl/worksheets/sheet1.xml";

// About 1.5 MB of extensions after the rows: far more than one inflate call brings in, so a read
// that stops at the rows leaves most of the part unread.
std::string longTail() {
    std::string tail = "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\">";
    while (tail.size() < (1500u << 10))
        tail += "<x14:cfRule xmlns:x14=\"urn:x14\" type=\"dataBar\" id=\"" +
                std::to_string(tail.size()) + "\"/>";
    return tail + "</ext></extLst>";
}

// A sheet "S" whose first row names its columns and whose row r then holds r in A, r % 4 in B and
// r in C, with its dimension when asked for and a long tail after its rows. Each row is stored
// once, so that a change of its number or of its last value finds one place. A sheet T beside it
// holds nothing.
std::vector<ZipItem> ledger(bool dimension, bool deflate) {
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>编号</t></is></c>"
                       "<c r=\"B1\" t=\"inlineStr\"><is><t>组</t></is></c>"
                       "<c r=\"C1\" t=\"inlineStr\"><is><t>数值</t></is></c></row>";
    for (int r = 2; r <= kRows; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\"><v>" + std::to_string(r % 4) + "</v></c><c r=\"C" + n + "\"><v>" + n +
                "</v></c></row>";
    }
    const std::string dimensionXml =
        dimension ? "<dimension ref=\"A1:C" + std::to_string(kRows) + "\"/>" : "";
    std::vector<ZipItem> items = bookItems(Book{{{"S", rows, longTail(), dimensionXml}, {"T"}}});
    for (ZipItem& item : items)
        item.deflate = deflate;
    return items;
}

// Shared strings whose last entry is shown in B1, with `after` between it and the table's end.
std::vector<ZipItem> strings(const std::string& after) {
    Book book;
    book.sharedStrings = {"<t>item 1</t>", "<t>item 2</t>", "<t>item 3</t>"};
    book.sharedStringsAfter = after;
    book.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                         "<c r=\"B1\" t=\"s\"><v>2</v></c></row>"}};
    std::vector<ZipItem> items = bookItems(book);
    for (ZipItem& item : items)
        item.deflate = false;
    return items;
}

// Rows 1 to 9 and row 10,000, which the dimension names as the last.
std::vector<ZipItem> sparse() {
    std::string rows;
    for (int r = 1; r <= 9; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(r) + "</v></c></row>";
    rows += "<row r=\"10000\"><c r=\"A10000\"><v>7</v></c></row>";
    std::vector<ZipItem> items =
        bookItems(Book{{{"S", rows, "<pageMargins/>", "<dimension ref=\"A1:A10000\"/>"}}});
    for (ZipItem& item : items)
        item.deflate = false;
    return items;
}

Json read(int64_t row) {
    return {{"operation", "read"}, {"sheet", "S"}, {"row", row}};
}

std::string result(const Json& answer) {
    return answer.value("result", "");
}

// A read that covers the sheet's last row, or meets a row number past its dimension, must not
// end before the part's end: only there is its CRC-32 checked, and a damaged part would show as
// wrong or missing cells without an error. Each damage below keeps the part well formed and is
// seen only through the checksum; each intact workbook still reads.
TEST(WorkbookDamagedPart, AReadCoveringTheSheetsLastRowChecksThePart) {
    const std::string sheetDamaged = "工作簿部件 " + kSheetPart + " 已损坏，无法解压。";
    const std::string stringsDamaged = "工作簿部件 xl/sharedStrings.xml 已损坏，无法解压。";
    const Json chart = {{"operation", "chart"}, {"sheet", "S"}, {"kind", "line"}};
    const Json pivot = {
        {"operation", "pivot"}, {"sheet", "S"}, {"kind", "sum"}, {"group", "B"}, {"measure", "C"}};
    const auto with = [](Json request, const char* range) {
        request["range"] = range;
        return request;
    };
    const auto rowShown = [](int pageRow) {
        return [pageRow](const Json& page) { return cellValue(page, pageRow, 0); };
    };

    const struct {
        const char* name;
        std::vector<ZipItem> items;                    // intact
        std::string from, to;                          // the damage, in `part`
        Json request;                                  // without its paths
        std::function<std::string(const Json&)> shown; // what the intact workbook shows...
        std::string expected;                          // ...which must be this
        std::string error; // of the damaged workbook's answer; when empty, that answer...
        std::string part = kSheetPart;
        std::string damagedShown = {}; // ...shows this instead
    } cases[] = {
        // The last page ends at a row past it: without a check, rows 1495 to 1500 go missing.
        {"a row number on the last page of a stored sheet", ledger(true, false), "<row r=\"1495\">",
         "<row r=\"1995\">", read(1461), rowShown(34), "1495", sheetDamaged},
        {"a row number on the last page of a deflated sheet", ledger(true, true),
         "<row r=\"1495\">", "<row r=\"1995\">", read(1461), rowShown(34), "1495", sheetDamaged},
        {"a row number past the dimension below a middle page", ledger(true, true),
         "<row r=\"1200\">", "<row r=\"9200\">", read(1161), rowShown(39), "1200", sheetDamaged},
        // A range that ends on the sheet's last row reads on to the part's end.
        {"the last value of a chart over the whole sheet", ledger(true, true),
         "<v>1500</v></c></row></sheetData>", "<v>1900</v></c></row></sheetData>",
         with(chart, "B1:C1500"), result, "图表", sheetDamaged},
        {"the last value of a pivot table over the whole sheet", ledger(true, true),
         "<v>1500</v></c></row></sheetData>", "<v>1900</v></c></row></sheetData>",
         with(pivot, "A1:C1500"), result, "透视", sheetDamaged},
        {"the last value of a chart over a sheet without a dimension", ledger(false, true),
         "<v>1500</v></c></row></sheetData>", "<v>1900</v></c></row></sheetData>",
         with(chart, "B1:C1500"), result, "图表", sheetDamaged},
        // A formula's cells are read as a page's are; a formula whose cells cannot be read is
        // left to a spreadsheet program to calculate.
        {"a row number in the cells a formula sums",
         ledger(true, true),
         "<row r=\"1495\">",
         "<row r=\"1995\">",
         {{"operation", "edit"},
          {"sheet", "T"},
          {"cell", "A1"},
          {"kind", "formula"},
          {"value", "=SUM(S!A2:A1500)"}},
         result,
         "计算结果：1125749",
         "",
         kSheetPart,
         "公式已保存，由表格软件重新计算"},
        // A comparison refuses a sheet past its row limit, unless the row is a damaged one.
        {"a row number past the dimension and the comparison's limit",
         sparse(),
         "<row r=\"10000\">",
         "<row r=\"90000\">",
         {{"operation", "diff"}},
         [](const Json& answer) { return answer.dump(); },
         "{}",
         sheetDamaged},
        // The last shared string is checked whatever follows it in the table.
        {"the last shared string, followed by extensions",
         strings("<extLst><ext uri=\"{E}\"><x/></ext></extLst>"), "item 3", "item 8", read(1),
         [](const Json& page) { return cellValue(page, 0, 1); }, "item 3", stringsDamaged,
         "xl/sharedStrings.xml"},
        {"the last shared string, followed by a comment", strings("<!-- end of the table -->"),
         "item 3", "item 8", read(1), [](const Json& page) { return cellValue(page, 0, 1); },
         "item 3", stringsDamaged, "xl/sharedStrings.xml"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string intact = dir.file("intact.xlsx");
        const std::string damaged = dir.file("damaged.xlsx");
        writeFile(intact, makeZip(c.items));
        writeFile(damaged, withPartChanged(c.items, c.part, c.from, c.to));
        const auto answer = [&](const std::string& path, const char* output) {
            Json fields = c.request;
            fields["path"] = path;
            const std::string operation = fields["operation"];
            if (operation == "diff")
                fields["previous"] = intact;
            else if (operation != "read")
                fields["output"] = dir.file(output);
            return request(fields);
        };
        const Json good = answer(intact, "intact.out.xlsx");
        EXPECT_FALSE(good.contains("error")) << c.name << ": " << good.dump().substr(0, 300);
        EXPECT_EQ(c.shown(good), c.expected) << c.name;
        const Json bad = answer(damaged, "damaged.out.xlsx");
        EXPECT_EQ(bad.value("error", ""), c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(c.shown(bad), c.damagedShown) << c.name;
        }
    }
}

} // namespace
