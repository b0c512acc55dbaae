/*
 * Checks that charts and pivot tables added to a workbook are understood by LibreOffice, not just
 * well formed. The source is written by openpyxl and also saved again by LibreOffice, so the
 * operations meet two styles of xlsx. Results are converted to ODS, whose XML shows the charts and
 * pivots LibreOffice recognised, and to CSV, which shows the values it computed. The fixture keeps
 * all files in one temporary folder and gives each conversion a folder of its own.
 */
#include "NewSheetTestSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace wbtest;

namespace {

// The same sales table as openpyxl writes it: Region | Amount | Note.
const char* const kMakeBook = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Q1's totals"
for row in [('Region', 'Amount', 'Note'), ('北区', 2, 'x'), ('南区', 4, 'y'), ('北区', 'n/a', 'z'),
            ('东区', None, 'w'), ('北区', 3, None), (None, 1, 'v')]:
    ws.append(row)
wb.save(sys.argv[1])
)";

// A final newline adds no empty last line, and empty text gives an empty vector, which csv()
// reports as a failure.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// An ODS document's content, parsed.
struct Ods {
    explicit Ods(const std::string& path) : path(path) {
        content.load_string(zipPart(path, "content.xml").c_str());
    }
    // The nodes point into `content`, so the Ods object has to outlive them. pugixml does not
    // resolve namespaces, so the name needs the prefix exactly as the file spells it, such as
    // draw:object.
    std::vector<pugi::xml_node> all(const char* name) const {
        std::vector<pugi::xml_node> out;
        for (const pugi::xpath_node& n : content.select_nodes((std::string("//") + name).c_str()))
            out.push_back(n.node());
        return out;
    }
    // The chart class of an embedded object ("chart:bar", "chart:line").
    std::string chartClass(const pugi::xml_node& object) const {
        // The link is relative to the package root, while zip entries have no leading "./". For
        // example, "./Object 1" leads to the entry "Object 1/content.xml".
        std::string href = object.attribute("xlink:href").value();
        if (href.rfind("./", 0) == 0)
            href = href.substr(2);
        pugi::xml_document chart;
        chart.load_string(zipPart(path, href + "/content.xml").c_str());
        return chart.select_node("//chart:chart").node().attribute("chart:class").value();
    }
    std::string path;
    pugi::xml_document content;
};

class ChartPivotOffice : public ::testing::Test {
protected:
    // LibreOffice keeps the base name when it converts, so xlsx to xlsx needs a separate folder to
    // stay clear of its own input. The copy then sits beside the openpyxl book under a distinct
    // name.
    void SetUp() override {
        openpyxlBook = dir.file("openpyxl.xlsx");
        python(kMakeBook, {openpyxlBook});
        // LibreOffice's own version: shared strings, styles and properties of its own.
        libreofficeBook = dir.file("libreoffice.xlsx");
        writeFile(libreofficeBook,
                  readFile(soffice(openpyxlBook, "xlsx", dir.file("lo-source"), "xlsx")));
    }

    Json operate(const std::string& path, const std::string& output, const Json& fields) {
        Json r = {{"path", path}, {"output", output}};
        for (const auto& [key, value] : fields.items())
            r[key] = value;
        return request(r);
    }

    // The counter gives each call a new folder, so converting the same file twice, or to another
    // format, cannot overwrite an earlier result.
    std::string convert(const std::string& file, const std::string& filter,
                        const std::string& extension) {
        return soffice(file, filter, dir.file("converted-" + std::to_string(++conversions)),
                       extension);
    }

    // The lines of one sheet as CSV (UTF-8, comma separated). LibreOffice names the file of a
    // single sheet after the workbook and the sheet.
    std::vector<std::string> csv(const std::string& file, int sheet, const std::string& name) {
        // The last filter option selects the sheet, counted from 1. The file is then found by
        // replacing ".csv" with the sheet name and the extension, so book.csv becomes book-透视.csv
        // for sheet 2 of a pivot output.
        const std::string whole = convert(
            file,
            "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false,false,false," +
                std::to_string(sheet),
            "csv");
        const std::vector<std::string> out =
            lines(readFile(whole.substr(0, whole.size() - 4) + "-" + name + ".csv"));
        EXPECT_FALSE(out.empty()) << file << " " << name;
        return out;
    }

    TempDir dir;
    std::string openpyxlBook;
    std::string libreofficeBook;
    int conversions = 0;
};

// The line chart is added to the output of the column chart, so the final file must hold both, and
// it is compared with the untouched source across the two steps.
TEST_F(ChartPivotOffice, LibreOfficeFindsBothChartsWithTheirRanges) {
    for (const std::string& source : {openpyxlBook, libreofficeBook}) {
        SCOPED_TRACE(source);
        const std::string column = source + ".column.xlsx";
        const std::string line = source + ".line.xlsx";
        ASSERT_EQ(operate(source, column,
                          {{"operation", "chart"}, {"kind", "column"}, {"range", "A1:B7"}}),
                  Json({{"result", "图表"}}));
        ASSERT_EQ(
            operate(column, line, {{"operation", "chart"}, {"kind", "line"}, {"range", "a2:$b$5"}}),
            Json({{"result", "图表2"}}));
        expectOriginalKept(source, line);
        expectNewPartsWellFormed(source, line);

        const Ods ods(convert(line, "ods", "ods"));
        const std::vector<pugi::xml_node> objects = ods.all("draw:object");
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_EQ(ods.chartClass(objects[0]), "chart:bar");
        // The first row of the range names the series, and the rest gives categories from column A
        // and values from column B. A1:B7 therefore splits into A2:A7, B1 and B2:B7. ODF doubles
        // the apostrophe inside a quoted sheet name.
        EXPECT_EQ(std::string(objects[0].attribute("draw:notify-on-update-of-ranges").value()),
                  "'Q1''s totals'.A2:'Q1''s totals'.A7 'Q1''s totals'.B1:'Q1''s totals'.B1 "
                  "'Q1''s totals'.B2:'Q1''s totals'.B7");
        EXPECT_EQ(ods.chartClass(objects[1]), "chart:line");
        // The same split holds when the range starts lower: a2:$b$5 uses B2 as the series name
        // although it holds a number, and lower case and dollar signs make no difference.
        EXPECT_EQ(std::string(objects[1].attribute("draw:notify-on-update-of-ranges").value()),
                  "'Q1''s totals'.A3:'Q1''s totals'.A5 'Q1''s totals'.B2:'Q1''s totals'.B2 "
                  "'Q1''s totals'.B3:'Q1''s totals'.B5");
        // The source sheet reads as it did.
        EXPECT_EQ(csv(line, 1, "Q1's totals"), csv(source, 1, "Q1's totals"));
    }
}

// Finding the table in the ODS shows that LibreOffice accepted it as a live pivot with the right
// source and target, not as plain cells.
TEST_F(ChartPivotOffice, LibreOfficeRebuildsThePivotTableWhereItStands) {
    for (const std::string& source : {openpyxlBook, libreofficeBook}) {
        SCOPED_TRACE(source);
        const std::string output = source + ".pivot.xlsx";
        ASSERT_EQ(operate(source, output,
                          {{"operation", "pivot"},
                           {"kind", "sum"},
                           {"range", "A1:C6"},
                           {"group", "A"},
                           {"measure", "B"}}),
                  Json({{"result", "透视"}}));
        expectOriginalKept(source, output);
        expectNewPartsWellFormed(source, output);

        const Ods ods(convert(output, "ods", "ods"));
        const std::vector<pugi::xml_node> tables = ods.all("table:data-pilot-table");
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(std::string(tables[0].attribute("table:target-range-address").value()),
                  "透视.A1:透视.B5");
        const pugi::xml_node range = tables[0].child("table:source-cell-range");
        EXPECT_EQ(std::string(range.attribute("table:cell-range-address").value()),
                  "'Q1''s totals'.A1:'Q1''s totals'.C6");

        // LibreOffice computes the table again from the source; its grand-total row carries its
        // own label (this build ignores a stored caption), the rows match what was written.
        const std::vector<std::string> shown = csv(output, 2, "透视");
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_EQ(shown[0], "Region,合计 · Amount");
        // LibreOffice leaves the sum blank for 东区, which has no amount, where the operation itself
        // writes 0.
        EXPECT_EQ(shown[1], "东区,");
        EXPECT_EQ(shown[2], "北区,5");
        EXPECT_EQ(shown[3], "南区,4");
        // Only the text from the last comma on is compared, which keeps the total 9 and ignores
        // the label.
        EXPECT_EQ(shown[4].substr(shown[4].rfind(',')), ",9");
    }
}

// The workbook makes a round trip through LibreOffice between the two pivots, so the second one
// has to be added to a cache listing that the operation did not write itself.
TEST_F(ChartPivotOffice, PivotBesideOneLibreOfficeWroteGetsItsOwnCache) {
    const std::string first = dir.file("first.xlsx");
    ASSERT_EQ(operate(openpyxlBook, first,
                      {{"operation", "pivot"},
                       {"kind", "count"},
                       {"range", "A1:C7"},
                       {"group", "C"},
                       {"measure", "A"}}),
              Json({{"result", "透视"}}));
    // LibreOffice writes the pivot table, its cache and the workbook's listing its own way.
    const std::string saved = dir.file("saved.xlsx");
    writeFile(saved, readFile(convert(first, "xlsx", "xlsx")));
    // Without this check, a conversion that dropped the first pivot would leave nothing for the
    // second to stand beside.
    ASSERT_NE(zipPart(saved, "xl/pivotTables/pivotTable1.xml"), "");

    const std::string second = dir.file("second.xlsx");
    ASSERT_EQ(operate(saved, second,
                      {{"operation", "pivot"},
                       {"kind", "sum"},
                       {"range", "A1:B6"},
                       {"group", "A"},
                       {"measure", "B"},
                       {"sheet", "Q1's totals"}}),
              Json({{"result", "透视2"}}));
    expectOriginalKept(saved, second);
    expectNewPartsWellFormed(saved, second);

    const Ods ods(convert(second, "ods", "ods"));
    std::vector<std::string> targets;
    for (const pugi::xml_node& table : ods.all("table:data-pilot-table"))
        targets.push_back(table.attribute("table:target-range-address").value());
    // Sorting makes the comparison independent of the order in which LibreOffice lists the tables.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"透视.A1:透视.B8", "透视2.A1:透视2.B5"}));
    EXPECT_EQ(csv(second, 3, "透视2")[2], "北区,5");
}

} // namespace
