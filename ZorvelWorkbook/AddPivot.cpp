/*
 * Groups a range's rows by the displayed text of one column, sums or counts another, and adds the
 * result as a worksheet with a pivot table. The first row supplies the column names and is left
 * out of the totals. Columns, names and totals are checked before addWorksheet, so a request
 * refused by those checks adds no sheet. One map of totals feeds both the pivot's row items and
 * the sheet's cells, which keeps them in the same order.
 */
#include "Failure.h"
#include "InputText.h"
#include "NewSheetOperations.h"
#include "xlsx/CaseFold.h"
#include "xlsx/NewSheet.h"
#include "xlsx/PivotTable.h"
#include "xlsx/RangeCells.h"

#include <cmath>
#include <map>
#include <set>

namespace {

// Column letters as the form sends them, trimmed and in any case; 0 when they name no column.
int64_t requestColumn(const std::string& letters) {
    return xlsx::columnNumber(xlsx::asciiUpper(trim(letters)));
}

// The displayed values of the header row, one per column of the range; each must be a name:
// not blank, and not the same as another.
std::vector<std::string> columnNames(xlsx::RangeCells& cells) {
    // Names are stored by offset from the first column: in C1:E9, column D goes to slot 1 of 3. A
    // column without a header cell keeps its empty string and so fails the check below.
    const xlsx::CellRange& range = cells.range();
    std::vector<std::string> names(static_cast<size_t>(range.last.column - range.first.column + 1));
    cells.forEachRow(
        [&](int64_t, const std::vector<xlsx::CellData>& data) {
            for (const xlsx::CellData& cell : data)
                names[static_cast<size_t>(cell.position.column - range.first.column)] =
                    cells.display(cell);
        },
        range.first.row);
    std::set<std::string> seen;
    // Trimming serves the blank test alone. Names are compared exactly, so two that differ in
    // letter case or outer spaces count as different.
    for (const std::string& name : names)
        if (trim(name).empty() || !seen.insert(name).second)
            throw Failure("数据范围第一行需使用非空且不重复的列名。");
    return names;
}

} // namespace

std::string addPivot(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet,
                     const Request& request) {
    const xlsx::CellRange range = limits(request.range);
    const int64_t group = requestColumn(request.group);
    const int64_t measure = requestColumn(request.measure);
    const auto inside = [&range](int64_t column) {
        return column >= range.first.column && column <= range.last.column;
    };
    // Passing this test also keeps the two lookups in names within bounds. For B2:D20 the columns
    // must be two different ones of 2, 3 and 4.
    if (group == 0 || measure == 0 || group == measure || !inside(group) || !inside(measure))
        throw Failure("分组列和数值列应是范围内不同的列，例如 A 和 B。");
    xlsx::PivotRequest pivot;
    if (request.kind == "sum")
        pivot.function = xlsx::PivotFunction::Sum;
    else if (request.kind == "count")
        pivot.function = xlsx::PivotFunction::Count;
    else
        throw Failure("请选择求和或计数。");

    // A copy of its own stays valid whatever happens to the caller's reference; cells is still
    // used after the new sheet has been added.
    const xlsx::SheetInfo source = sheet;
    xlsx::RangeCells cells(workbook, source, range);
    const std::vector<std::string> names = columnNames(cells);
    const std::string& groupHeader = names[static_cast<size_t>(group - range.first.column)];
    const std::string& measureHeader = names[static_cast<size_t>(measure - range.first.column)];
    const bool sum = pivot.function == xlsx::PivotFunction::Sum;
    const std::string dataFieldName = (sum ? "合计" : "计数") + std::string(" · ") + measureHeader;

    // Keys in byte order of their texts; the empty text is a key too.
    std::map<std::string, double> totals;
    cells.forEachRow([&](int64_t row, const std::vector<xlsx::CellData>& data) {
        if (row == range.first.row)
            return;
        const xlsx::CellData* key = xlsx::RangeCells::find(data, group);
        // The lookup creates the group at 0 before the value is examined, so a group without
        // usable values still gets a row. A missing key cell and one that displays as empty share
        // the same group.
        double& total = totals[key != nullptr ? cells.display(*key) : std::string()];
        const xlsx::CellData* value = xlsx::RangeCells::find(data, measure);
        if (value == nullptr)
            return;
        const std::string raw = cells.raw(*value);
        double number = 0;
        // Counting takes any stored text that is not empty; summing skips what is not a number. A
        // group holding 5, x and an empty cell counts 2 and sums to 5.
        if (!sum && !raw.empty())
            total += 1;
        else if (sum && xlsx::parseStoredNumber(raw, number))
            total += number;
    });
    double grandTotal = 0;
    for (const auto& [key, total] : totals)
        grandTotal += total;
    // Finite values can still add up past the largest number a cell can hold.
    if (!std::isfinite(grandTotal))
        throw Failure("合计超出可表示的数值范围。");

    pivot.name = "数据透视表1";
    pivot.styleName = "PivotStyleMedium9";
    pivot.sourceSheet = source.name;
    // These are column numbers on the sheet, not offsets into the range.
    pivot.rowColumn = group;
    pivot.dataColumn = measure;
    pivot.dataFieldName = dataFieldName;
    pivot.rowHeaderCaption = groupHeader;
    pivot.grandTotalCaption = "总计";
    pivot.dataCaption = "值";
    std::vector<std::vector<xlsx::SheetValue>> values = {
        {xlsx::SheetValue::textValue(groupHeader), xlsx::SheetValue::textValue(dataFieldName)}};
    // Each group adds one row item and one sheet row. With the header before and the grand total
    // after, three groups give five rows.
    for (const auto& [key, total] : totals) {
        pivot.rowItems.push_back(key);
        values.push_back({xlsx::SheetValue::textValue(key), xlsx::SheetValue::number(total)});
    }
    values.push_back({xlsx::SheetValue::textValue("总计"), xlsx::SheetValue::number(grandTotal)});

    const std::string name = uniqueSheet(workbook, "透视");
    const xlsx::SheetInfo added = workbook.addWorksheet(name);
    // The pivot is attached to the new sheet's part first; then the computed values are written
    // there as ordinary cells, so the sheet itself holds the results.
    xlsx::insertPivotTable(workbook, cells, added.part, pivot);
    workbook.package().put(added.part, xlsx::worksheetXml(values, {}));
    return name;
}
