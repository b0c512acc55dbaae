/*
 * Round-trips workbooks between this library, openpyxl and LibreOffice. The fixture builds one
 * book with openpyxl and has LibreOffice convert it, so the tests have both producers' packages as
 * input. Results are then judged from outside: part by part in the zip, by xmllint, by openpyxl
 * reading single cells, and by comparing LibreOffice's CSV export. The tests run the real
 * programs, so python with openpyxl, soffice and xmllint have to be present.
 */
#include "WorkbookTestSupport.h"
#include "xlsx/Workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <sstream>

using namespace wbtest;

namespace {

// 44 and 34 are the character codes of the comma and the double quote. That is why a shown value
// such as 4,321.50 comes out in quotes in the expected lines.
const char* const kCsvFilter =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false";

// A workbook as openpyxl writes it: inline strings, formulas without stored results, styles.
const char* const kMakeBook = R"(
import sys, datetime, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Sales'
ws['A1'] = 'Item'; ws['A1'].font = Font(bold=True)
ws['B1'] = 1234; ws['B1'].number_format = '#,##0.00'
ws['A2'] = 'Share'; ws['B2'] = 0.25; ws['B2'].number_format = '0.00%'
ws['A3'] = 'Day'; ws['B3'] = datetime.date(2024, 1, 1); ws['B3'].number_format = 'yyyy-mm-dd'
ws['A4'] = 'Flag'; ws['B4'] = True
ws['A5'] = 'Double'; ws['B5'] = '=B1*2'
ws.merge_cells('D1:E2'); ws['D1'] = 'merged'
wb.create_sheet('Notes')['A1'] = 'hello'
wb.save(sys.argv[1])
)";

// What openpyxl reads from a cell, as "value|number format|bold".
const char* const kReadCell = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])[sys.argv[2]]
c = ws[sys.argv[3]]
print(f'{c.value}|{c.number_format}|{c.font.b}', end='')
)";

// A newline at the end of the file adds no empty last line, so index n is row n + 1 of the sheet
// as long as no cell holds a line break.
std::vector<std::string> csvLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class WorkbookOffice : public ::testing::Test {
protected:
    // Runs before each test, so every test starts with fresh copies of both books in its own
    // folder.
    void SetUp() override {
        python(kMakeBook, {dir.file("openpyxl.xlsx")});
        // LibreOffice's own version: shared strings and stored formula results.
        std::string converted = soffice(dir.file("openpyxl.xlsx"), "xlsx", dir.file("lo"), "xlsx");
        // The converted file is copied to a fixed name beside the openpyxl one, so the tests don't
        // depend on where the conversion put it.
        libreoffice = dir.file("libreoffice.xlsx");
        writeFile(libreoffice, readFile(converted));
    }

    // Names no sheet, and the edits land on Sales, the first one. The reply comes back unchecked;
    // callers look for the expected message under "result".
    Json edit(const std::string& path, const std::string& output, const std::string& cell,
              const std::string& kind, const std::string& value) {
        return request({{"operation", "edit"},
                        {"path", path},
                        {"output", output},
                        {"cell", cell},
                        {"kind", kind},
                        {"value", value}});
    }

    // Runs xmllint on the XML and relationship parts whose bytes differ from the original.
    // Unchanged parts are skipped, as they say nothing about the writer.
    void expectValidXml(const std::string& original, const std::string& edited) {
        for (const std::string& name : zipNames(edited)) {
            const std::string part = zipPart(edited, name);
            if (part == zipPart(original, name) || name.size() < 4 ||
                (name.substr(name.size() - 4) != ".xml" && name.substr(name.size() - 5) != ".rels"))
                continue;
            // One scratch file serves all parts, since each is checked before the next is written.
            const std::string file = dir.file("part.xml");
            writeFile(file, part);
            EXPECT_EQ(run({"/usr/bin/xmllint", "--noout", file}).status, 0) << name;
        }
    }

    TempDir dir;
    std::string libreoffice;
};

TEST_F(WorkbookOffice, NoChangeWriteOfALibreOfficeWorkbookKeepsEveryPartAndOpens) {
    const int in = open(libreoffice.c_str(), O_RDONLY | O_CLOEXEC);
    auto book = xlsx::Workbook::open(in);
    const std::string copy = dir.file("copy.xlsx");
    // O_EXCL makes the open fail if the file is already there, so the copy starts from nothing.
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    book->write(out);
    close(out);
    EXPECT_EQ(zipNames(copy), zipNames(libreoffice));
    for (const std::string& name : zipNames(libreoffice))
        EXPECT_EQ(zipPart(copy, name), zipPart(libreoffice, name)) << name;
    // Equal parts show that the bytes survived; the export also shows that LibreOffice can load
    // the rewritten zip and gets the same cells from it.
    EXPECT_EQ(csvLines(soffice(copy, kCsvFilter, dir.file("csv-copy"), "csv")),
              csvLines(soffice(libreoffice, kCsvFilter, dir.file("csv-original"), "csv")));
}

TEST_F(WorkbookOffice, LibreOfficeWorkbookIsReadAndCopiedUnchanged) {
    const Json page = request({{"operation", "read"}, {"path", libreoffice}});
    ASSERT_FALSE(page.contains("error")) << page.dump();
    EXPECT_EQ(page.at("sheets"), Json::array({"Sales", "Notes"}));
    // Row and column count from 0 within the page, so (0, 1) is B1 and (4, 1) is B5.
    EXPECT_EQ(cellValue(page, 0, 0), "Item");
    EXPECT_EQ(cellValue(page, 0, 1), "1,234.00");
    EXPECT_EQ(cellValue(page, 1, 1), "25.00%");
    EXPECT_EQ(cellValue(page, 2, 1), "2024-01-01");
    EXPECT_EQ(cellValue(page, 3, 1), "TRUE");
    // B5 holds =B1*2 with B1 at 1234. The value read is the result, 2468, while "formula" gives
    // the text without its equals sign and "kind" describes the result.
    EXPECT_EQ(cellValue(page, 4, 1), "2468");
    EXPECT_EQ(cellValue(page, 4, 1, "formula"), "B1*2");
    EXPECT_EQ(cellValue(page, 4, 1, "kind"), "number");

    // An edit of the second sheet leaves every part of the first byte for byte, and a file
    // copied through the writer opens in LibreOffice with the same contents.
    const std::string out = dir.file("notes-edited.xlsx");
    ASSERT_EQ(request({{"operation", "edit"},
                       {"path", libreoffice},
                       {"output", out},
                       {"sheet", "Notes"},
                       {"cell", "B1"},
                       {"kind", "text"},
                       {"value", "added"}})
                  .value("result", ""),
              "文本已保存");
    // Notes is the second sheet, stored in sheet2.xml, so that is the one part allowed to differ.
    // Shared strings and styles must stay the same even though text was added.
    for (const std::string& name : zipNames(libreoffice))
        if (name != "xl/worksheets/sheet2.xml") {
            EXPECT_EQ(zipPart(libreoffice, name), zipPart(out, name)) << name;
        }
    // The lines match although Notes gained a cell, because this export holds just the first
    // sheet.
    EXPECT_EQ(csvLines(soffice(out, kCsvFilter, dir.file("csv-out"), "csv")),
              csvLines(soffice(libreoffice, kCsvFilter, dir.file("csv-in"), "csv")));
}

TEST_F(WorkbookOffice, EditsOpenInLibreOfficeAndOpenpyxlWithStylesKept) {
    for (const std::string& source : {dir.file("openpyxl.xlsx"), libreoffice}) {
        SCOPED_TRACE(source);
        const std::string a = dir.file("a.xlsx");
        const std::string b = dir.file("b.xlsx");
        const std::string c = dir.file("c.xlsx");
        const std::string d = dir.file("d.xlsx");
        // Both passes use the same four names, and an edit refuses an output that already exists,
        // so the first pass's files have to go.
        for (const std::string& f : {a, b, c, d})
            std::remove(f.c_str());
        // Each edit reads the file the previous one wrote, so d carries all four changes. The
        // formula result shows the chain working: B1 is 4321.5 by then, and =B1+1 gives 4322.5.
        ASSERT_EQ(edit(source, a, "B1", "number", "4321.5").value("result", ""), "数值已保存");
        ASSERT_EQ(edit(a, b, "A1", "text", "名称 & <标签>").value("result", ""), "文本已保存");
        ASSERT_EQ(edit(b, c, "C7", "formula", "=B1+1").value("result", ""), "计算结果：4322.5");
        ASSERT_EQ(edit(c, d, "B4", "blank", "").value("result", ""), "单元格已清空");
        expectValidXml(source, d);

        // The number format and the bold font belonged to the cells before the edits, so these
        // lines fail if an edit drops a cell's style. The A1 text also proves that & and < are
        // escaped on writing and come back whole.
        EXPECT_EQ(python(kReadCell, {d, "Sales", "B1"}), "4321.5|#,##0.00|False");
        EXPECT_EQ(python(kReadCell, {d, "Sales", "A1"}), "名称 & <标签>|General|True");
        EXPECT_EQ(python(kReadCell, {d, "Sales", "C7"}), "=B1+1|General|False");
        EXPECT_EQ(python(kReadCell, {d, "Sales", "D1"}), "merged|General|False");

        const std::vector<std::string> lines =
            csvLines(soffice(d, kCsvFilter, dir.file("csv"), "csv"));
        // C7 sits on the seventh row, so lines[6] below needs at least seven lines.
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[0], "名称 & <标签>,\"4,321.50\",,merged");
        EXPECT_EQ(lines[3].substr(0, 5), "Flag,");
        // LibreOffice recalculates on load, as the workbook now asks.
        EXPECT_EQ(lines[6], ",,4322.5,");
        const std::string page = request({{"operation", "read"}, {"path", d}}).dump();
        EXPECT_NE(page.find("\"value\":\"4,321.50\""), std::string::npos);
    }
}

} // namespace
