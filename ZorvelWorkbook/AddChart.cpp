/*
 * Adds a worksheet with a chart of two adjacent columns, categories on the left and numbers on the
 * right, the first row naming the series. The rows are read into the chart's stored points, and
 * references to the same cells are built beside them. Every check that throws a Failure here comes
 * before addWorksheet, so a request refused by one adds no sheet. At the end the order is fixed:
 * the new sheet's part is needed to insert the chart, and the id that returns is needed for the
 * sheet's XML.
 */
#include "Failure.h"
#include "NewSheetOperations.h"
#include "xlsx/Chart.h"
#include "xlsx/Error.h"
#include "xlsx/NewSheet.h"
#include "xlsx/RangeCells.h"

namespace {

// A sheet name as a reference writes it: in apostrophes, each apostrophe inside doubled.
std::string quotedSheetName(const std::string& name) {
    // For example, Bob's becomes 'Bob''s'.
    std::string quoted = "'";
    for (char c : name) {
        quoted.push_back(c);
        if (c == '\'')
            quoted.push_back('\'');
    }
    return quoted + "'";
}

std::string absoluteColumn(const std::string& prefix, int64_t column, int64_t firstRow,
                           int64_t lastRow) {
    const std::string letters = xlsx::columnName(column);
    return prefix + "$" + letters + "$" + std::to_string(firstRow) + ":$" + letters + "$" +
           std::to_string(lastRow);
}

} // namespace

std::string addChart(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet,
                     const Request& request) {
    const xlsx::CellRange range = limits(request.range);
    // Both ends of the range are inclusive, so A1:B10 has columns 1 and 2 and passes, while a
    // single column or three columns fail.
    if (range.last.column != range.first.column + 1)
        throw Failure("请选择两列：左侧是类别，右侧是数字。");
    xlsx::ChartRequest chart;
    if (request.kind == "line")
        chart.kind = xlsx::ChartKind::Line;
    else if (request.kind == "column")
        chart.kind = xlsx::ChartKind::Column;
    else
        throw Failure("图表类型无效。");

    const xlsx::SheetInfo source = sheet;
    xlsx::RangeCells cells(workbook, source, range);
    const int64_t left = range.first.column;
    const int64_t right = range.last.column;
    // The values the chart shows until a spreadsheet program reads the cells again. Only the
    // numbers are checked; a category or a name that cannot be read is shown empty.
    auto shown = [&cells](const xlsx::CellData* cell) {
        try {
            return cell != nullptr ? cells.display(*cell) : std::string();
        } catch (const xlsx::Error&) {
            return std::string();
        }
    };
    bool anyNumber = false;
    cells.forEachRow([&](int64_t row, const std::vector<xlsx::CellData>& data) {
        const xlsx::CellData* value = xlsx::RangeCells::find(data, right);
        if (row == range.first.row) {
            chart.seriesName.points = {shown(value)};
            return;
        }
        // Each row after the first adds one entry to both lists, so equal positions mean the same
        // row. A value that is no number becomes an empty point instead of being skipped, which
        // would shift later numbers onto the wrong categories.
        chart.categories.points.push_back(shown(xlsx::RangeCells::find(data, left)));
        double number = 0;
        // The number is parsed from the stored text, not the displayed one, which formatting may
        // have changed.
        if (value != nullptr && xlsx::parseStoredNumber(cells.raw(*value), number)) {
            chart.values.points.push_back(number);
            anyNumber = true;
        } else {
            chart.values.points.push_back(std::nullopt);
        }
    });
    // This also stops a range of one row, which has only the series name; the references below
    // would otherwise start after their own end.
    if (!anyNumber)
        throw Failure("右侧数据列没有可用的数字。");

    const std::string prefix = quotedSheetName(source.name) + "!";
    chart.title = "数据图表";
    chart.legendPosition = "b";
    // For A1:B10 on a sheet named Data, the name refers to 'Data'!B1, the categories to
    // 'Data'!$A$2:$A$10 and the values to 'Data'!$B$2:$B$10.
    chart.seriesName.reference = prefix + xlsx::cellName({range.first.row, right});
    chart.categories.reference = absoluteColumn(prefix, left, range.first.row + 1, range.last.row);
    chart.values.reference = absoluteColumn(prefix, right, range.first.row + 1, range.last.row);

    const std::string name = uniqueSheet(workbook, "图表");
    const xlsx::SheetInfo added = workbook.addWorksheet(name);
    const std::string drawing = xlsx::insertChart(workbook, added.part, chart);
    // The new sheet has no cell values; its XML carries just the drawing element that ties it to
    // the chart.
    workbook.package().put(added.part,
                           xlsx::worksheetXml({}, "<drawing r:id=\"" + drawing + "\"/>"));
    return name;
}
