/*
 * Runs the helper's "chart" operation on small workbooks built cell by cell and checks the output
 * in several ways: the JSON response, the XML of the new parts and what openpyxl reads back.
 * WorkbookChart::chart() sends the request, and after a success `last` names the file written,
 * which the other checks open. A failed request has to leave no such file. Comparing source and
 * output shows that only the parts for one sheet, its drawing and its chart are added.
 */
#include "NewSheetTestSupport.h"

using namespace wbtest;

namespace {

// Region | Amount | Note | Mixed, five data rows. Amount holds numbers and one text; Note
// holds nothing that is a finite number; Mixed holds one number among texts.
Book salesBook(const std::string& name = "Q1's totals") {
    Book book;
    // The default name holds an apostrophe, which has to be doubled in references. Row 6 has an
    // amount but no region, so the range A1:B6 ends with a number that has no category.
    book.sheets = {
        {name, "<row r=\"1\">" + textCell("A1", "Region") + textCell("B1", "Amount") +
                   textCell("C1", "Note") + textCell("D1", "Mixed") + "</row>" + "<row r=\"2\">" +
                   textCell("A2", "北区") + numberCell("B2", "2") + textCell("C2", "inf") +
                   textCell("D2", "a") + "</row>" + "<row r=\"3\">" + textCell("A3", "南区") +
                   textCell("B3", "n/a") + textCell("C3", "nan") + textCell("D3", "b") + "</row>" +
                   "<row r=\"4\">" + textCell("A4", "北区") + numberCell("B4", "3") +
                   textCell("C4", "1e999") + numberCell("D4", "5") + "</row>" + "<row r=\"5\">" +
                   textCell("A5", "东区") + numberCell("B5", "7") + textCell("C5", "-Infinity") +
                   textCell("D5", "c") + "</row>" + "<row r=\"6\">" + numberCell("B6", "1") +
                   "<c r=\"C6\" t=\"e\"><v>#N/A</v></c></row>"}};
    return book;
}

// Every occurrence of the text between `open` and `close`.
std::vector<std::string> between(const std::string& xml, const std::string& open,
                                 const std::string& close) {
    // The search goes on from just after each opening text, so results come in document order:
    // "<c:v>2</c:v><c:v>3</c:v>" gives "2" and "3". If a closing text is missing, the rest of the
    // string is taken.
    std::vector<std::string> out;
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        at += open.size();
        const size_t end = xml.find(close, at);
        out.push_back(xml.substr(at, end - at));
    }
    return out;
}

// What openpyxl finds: per sheet, each chart's type, direction, title, references and anchor.
const char* const kReadCharts = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for ch in ws._charts:
        s = ch.series[0]
        cat = (s.cat.strRef or s.cat.numRef).f if s.cat else '-'
        title = ''.join(r.t for p in ch.title.tx.rich.p for r in p.r) if ch.title else '-'
        anchor = ch.anchor._from
        print(ws.title, type(ch).__name__, getattr(ch, 'barDir', '-'), title,
              s.tx.strRef.f, cat, s.val.numRef.f, ch.legend.position, anchor.col, anchor.row,
              sep='|')
)";

class WorkbookChart : public NewSheetTest {
protected:
    // Group and measure are sent with every request but do not steer the chart: a range of C1:D6
    // is still drawn from columns C and D. An empty sheet name is used here with books of a single
    // sheet.
    Json chart(const std::string& path, const std::string& range, const std::string& kind,
               const std::string& sheet = "") {
        return operate({{"operation", "chart"},
                        {"path", path},
                        {"sheet", sheet},
                        {"kind", kind},
                        {"range", range},
                        {"group", "A"},
                        {"measure", "B"}});
    }
};

TEST_F(WorkbookChart, ChecksRunInOrderAndNothingIsWrittenOnFailure) {
    const std::string source = book(salesBook());
    // A row that breaks two rules shows which check comes first: "A1:A6" with "pie" gets the
    // rectangle message, so the shape of the range is judged before the kind. Kinds are matched
    // exactly, which is why "Column" is refused.
    const struct {
        std::string range, kind, error;
    } cases[] = {
        {"A1:B", "column", kRangeFormatMessage},
        {"B6:A1", "column", kRectangleMessage},
        {"A1:A6", "pie", kRectangleMessage},
        // The column count is tested before the kind.
        {"A1:C6", "pie", "请选择两列：左侧是类别，右侧是数字。"},
        {"A1:B6", "pie", "图表类型无效。"},
        {"A1:B6", "Column", "图表类型无效。"},
        {"A1:B6", "", "图表类型无效。"},
        // Text, words for infinity and not-a-number, an overflowing exponent, an error value.
        {"B1:C6", "line", "右侧数据列没有可用的数字。"},
        // The header row's number does not count; an area without cells has none.
        {"A2:B3", "column", "右侧数据列没有可用的数字。"},
        {"F1:G30", "column", "右侧数据列没有可用的数字。"},
    };
    for (const auto& c : cases) {
        const Json response = chart(source, c.range, c.kind);
        EXPECT_EQ(response, Json({{"error", c.error}})) << c.range << " " << c.kind;
        EXPECT_FALSE(lastExists()) << c.range;
    }
}

// The sheet reads well as far as the operation needs it, and only copying it whole into the
// output finds it broken: the output file exists by then, and must go with the failure.
TEST_F(WorkbookChart, AFailureAfterTheOutputExistsRemovesIt) {
    std::string rows;
    // The range asks for six rows out of 4000, so reading can stop long before the end of the
    // sheet. A zip entry's checksum can be judged only once all of its bytes have been read, which
    // here happens during the copy.
    for (int r = 1; r <= 4000; ++r)
        rows += sheetRow(r, textCell("A" + std::to_string(r), "区" + std::to_string(r % 7)) +
                                numberCell("B" + std::to_string(r), std::to_string(r)));
    std::vector<ZipItem> items = bookItems(Book({{"S", rows}}));
    for (ZipItem& item : items)
        if (item.name == "xl/worksheets/sheet1.xml")
            item.deflate = false;
    std::string zip = makeZip(items);
    spoilChecksum(zip, "xl/worksheets/sheet1.xml");
    const std::string source = dir.file("spoilt.xlsx");
    writeFile(source, zip);
    // Chart and pivot are both given the same damaged book, since either one has to clean up after
    // a copy that fails.
    for (const auto& [operation, kind] : {std::pair{"chart", "column"}, {"pivot", "sum"}}) {
        const Json response = operate({{"operation", operation},
                                       {"path", source},
                                       {"kind", kind},
                                       {"range", "A1:B6"},
                                       {"group", "A"},
                                       {"measure", "B"}});
        // A response without an error yields an empty string here, in which the part's name is not
        // found, so an unexpected success fails this check too.
        EXPECT_NE(response.value("error", "").find("xl/worksheets/sheet1.xml"), std::string::npos)
            << operation << ": " << response.dump();
        EXPECT_FALSE(lastExists()) << operation;
    }
}

TEST_F(WorkbookChart, ReferencesQuoteTheStoredSheetNameAndCoverTheWholeRange) {
    const std::string source = book(salesBook());
    // The first row of the range names the series and the data starts one row below it. "A3:B5"
    // therefore gives B3 as the name, A4:A5 as categories and B4:B5 as values. The sheet name is
    // quoted with its apostrophe doubled, so Q1's totals becomes 'Q1''s totals'.
    const struct {
        std::string range, kind, sheet, plot, name, categories, values;
    } cases[] = {
        // Lower case, "$" marks and spaces; the sheet asked for in another letter case.
        {" a1:$b$6 ", "column", "q1'S TOTALS", "c:barChart", "'Q1''s totals'!B1",
         "'Q1''s totals'!$A$2:$A$6", "'Q1''s totals'!$B$2:$B$6"},
        // One number among texts is enough, and the texts stay in the range.
        {"C1:D6", "line", "", "c:lineChart", "'Q1''s totals'!D1", "'Q1''s totals'!$C$2:$C$6",
         "'Q1''s totals'!$D$2:$D$6"},
        {"A3:B5", "line", "", "c:lineChart", "'Q1''s totals'!B3", "'Q1''s totals'!$A$4:$A$5",
         "'Q1''s totals'!$B$4:$B$5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        ASSERT_EQ(chart(source, c.range, c.kind, c.sheet), Json({{"result", "图表"}}));
        const std::string xml = zipPart(last, "xl/charts/chart1.xml");
        EXPECT_NE(xml.find("<" + c.plot + ">"), std::string::npos);
        // The whole list is compared, so a second series or a reference in another order would
        // fail as well.
        EXPECT_EQ(between(xml, "<c:f>", "</c:f>"),
                  (std::vector<std::string>{c.name, c.categories, c.values}));
        EXPECT_EQ(between(xml, "<a:t>", "</a:t>"), std::vector<std::string>{"数据图表"});
        EXPECT_NE(xml.find("<c:legendPos val=\"b\"/>"), std::string::npos);
    }
    // The column chart is clustered and vertical; the cached values skip what is no number.
    chart(source, "A1:B6", "column");
    const std::string xml = zipPart(last, "xl/charts/chart1.xml");
    EXPECT_NE(xml.find("<c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"),
              std::string::npos);
    // In document order these are the series name, four categories and four numbers. The empty A6
    // gives no category and the text in B3 gives no number, though both cells stay inside the
    // referenced ranges.
    EXPECT_EQ(
        between(xml, "<c:v>", "</c:v>"),
        (std::vector<std::string>{"Amount", "北区", "南区", "北区", "东区", "2", "3", "7", "1"}));
}

TEST_F(WorkbookChart, AddsRegisteredPartsAndLeavesTheRestUntouched) {
    const std::string source = book(salesBook());
    ASSERT_EQ(chart(source, "A1:B6", "column"), Json({{"result", "图表"}}));
    // The list is exact, so a stray part would fail it. The content types part exists in the
    // source already and so is not listed; its new entries are checked separately below.
    EXPECT_EQ(
        addedParts(source, last),
        (std::vector<std::string>{"xl/charts/chart1.xml", "xl/drawings/_rels/drawing1.xml.rels",
                                  "xl/drawings/drawing1.xml", "xl/worksheets/_rels/sheet2.xml.rels",
                                  "xl/worksheets/sheet2.xml"}));
    expectOriginalKept(source, last);
    expectNewPartsWellFormed(source, last);

    const std::string types = zipPart(last, "[Content_Types].xml");
    for (const char* override :
         {"<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
          "<Override PartName=\"/xl/charts/chart1.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>",
          "<Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.drawing+xml\"/>"})
        EXPECT_NE(types.find(override), std::string::npos) << override;
    // The sheet reaches its chart through two relationship files, from sheet to drawing and from
    // drawing to chart. If either link were broken, the chart part would be in the file but not on
    // the sheet.
    EXPECT_NE(zipPart(last, "xl/worksheets/_rels/sheet2.xml.rels")
                  .find("Target=\"../drawings/drawing1.xml\""),
              std::string::npos);
    EXPECT_NE(zipPart(last, "xl/drawings/_rels/drawing1.xml.rels")
                  .find("Target=\"../charts/chart1.xml\""),
              std::string::npos);

    // The helper reads its own output: the new sheet is last and empty of cells.
    const Json page = request({{"operation", "read"}, {"path", last}, {"sheet", "图表"}});
    EXPECT_EQ(page.at("sheets"), Json::array({"Q1's totals", "图表"}));
    EXPECT_EQ(cellValue(page, 0, 0), "");

    // One line of output means one chart in the whole book. The closing 0|0 is the anchor's column
    // and row counted from zero, which is cell A1.
    EXPECT_EQ(python(kReadCharts, {last}),
              "图表|BarChart|col|数据图表|'Q1''s totals'!B1|'Q1''s totals'!$A$2:$A$6|'Q1''s "
              "totals'!$B$2:$B$6|b|0|0\n");
}

TEST_F(WorkbookChart, NewSheetTakesTheFirstFreeNumberedName) {
    Book b = salesBook("Data");
    b.sheets.push_back({"图表"});
    b.sheets.push_back({"图表2"});
    const std::string source = book(b);
    // The plain name and the one ending in 2 are taken, so the new sheet gets 3. The sheet asked
    // for as "data" is found although it is stored as "Data".
    ASSERT_EQ(chart(source, "A1:B6", "line", "data"), Json({{"result", "图表3"}}));
    const Json page = request({{"operation", "read"}, {"path", last}});
    EXPECT_EQ(page.at("sheets"), Json::array({"Data", "图表", "图表2", "图表3"}));
    // A chart of the output is numbered again, with parts beside the first chart's.
    const std::string first = last;
    // This call makes `last` name the new output, so the earlier path was copied first to serve
    // both as the source and for the comparison.
    ASSERT_EQ(chart(first, "A1:B6", "column", "Data"), Json({{"result", "图表4"}}));
    // Names and part files are numbered independently: the sheet called 图表4 is the fifth in the
    // book and so is sheet5.xml, while its chart is only the second.
    EXPECT_EQ(
        addedParts(first, last),
        (std::vector<std::string>{"xl/charts/chart2.xml", "xl/drawings/_rels/drawing2.xml.rels",
                                  "xl/drawings/drawing2.xml", "xl/worksheets/_rels/sheet5.xml.rels",
                                  "xl/worksheets/sheet5.xml"}));
    expectOriginalKept(first, last);
    // The sheet name is quoted even where it would not need to be, as in 'Data'!B1. A line chart
    // has no bar direction, so the script prints a dash there.
    EXPECT_EQ(python(kReadCharts, {last}),
              "图表3|LineChart|-|数据图表|'Data'!B1|'Data'!$A$2:$A$6|'Data'!$B$2:$B$6|b|0|0\n"
              "图表4|BarChart|col|数据图表|'Data'!B1|'Data'!$A$2:$A$6|'Data'!$B$2:$B$6|b|0|0\n");
}

TEST_F(WorkbookChart, ChartBesideOneOpenpyxlMadeKeepsItAndTakesOtherPartNames) {
    // openpyxl declares the relationships namespace on each sheet element, not on the root.
    const std::string source = dir.file("openpyxl.xlsx");
    python(R"(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
for row in [('Name', 'Value'), ('a', 1), ('b', 4), ('c', 2)]:
    ws.append(row)
old = BarChart()
old.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
ws.add_chart(old, 'D2')
wb.save(sys.argv[1])
)",
           {source});
    ASSERT_EQ(chart(source, "A1:B4", "line"), Json({{"result", "图表"}}));
    const std::vector<std::string> added = addedParts(source, last);
    // The source already holds a chart and a drawing from openpyxl, so the new ones must take
    // number 2 instead of overwriting them. The new sheet is the second, after Data.
    EXPECT_EQ(added, (std::vector<std::string>{
                         "xl/charts/chart2.xml", "xl/drawings/_rels/drawing2.xml.rels",
                         "xl/drawings/drawing2.xml", "xl/worksheets/_rels/sheet2.xml.rels",
                         "xl/worksheets/sheet2.xml"}));
    expectOriginalKept(source, last);
    expectNewPartsWellFormed(source, last);
    const std::string charts = python(kReadCharts, {last});
    // Sheet, type and direction are enough to show that the old chart is still readable and still
    // on its own sheet.
    EXPECT_NE(charts.find("Data|BarChart|col|"), std::string::npos) << charts;
    EXPECT_NE(
        charts.find("图表|LineChart|-|数据图表|'Data'!B1|'Data'!$A$2:$A$4|'Data'!$B$2:$B$4|b|0|0"),
        std::string::npos)
        << charts;
}

TEST_F(WorkbookChart, TenThousandRowsAreDrawnWithEveryPointCached) {
    std::string rows = "<row r=\"1\">" + textCell("A1", "Day") + textCell("B1", "Value") + "</row>";
    // The values end in .5 while the categories are whole numbers, so the last cached value shows
    // which column it came from: 10000.5 and not 10000.
    for (int r = 2; r <= 10000; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\">" + numberCell("A" + n, n) + numberCell("B" + n, n + ".5") +
                "</row>";
    }
    const std::string source = book(Book({{"Long", rows}}));
    ASSERT_EQ(chart(source, "A1:B10000", "line"), Json({{"result", "图表"}}));
    const std::string xml = zipPart(last, "xl/charts/chart1.xml");
    EXPECT_EQ(between(xml, "<c:f>", "</c:f>").back(), "'Long'!$B$2:$B$10000");
    // The counts belong to the series name, the categories and the values. Row 1 is the header, so
    // 10000 rows leave 9999 points for each of the last two.
    EXPECT_EQ(between(xml, "<c:ptCount val=\"", "\"/>"),
              (std::vector<std::string>{"1", "9999", "9999"}));
    EXPECT_EQ(between(xml, "<c:v>", "</c:v>").back(), "10000.5");
}

} // namespace
