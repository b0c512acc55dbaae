/*
 * Builds the fixed-size grid of cells that shows one page of a sheet. The sheet is streamed and
 * only the page's cells are kept, then the shared strings they refer to are fetched together, and
 * last each cell is turned into its display text, editable text, formula and kind. Cells without
 * stored data stay blank, so the response has its full 40 rows of 16 cells even for an empty sheet
 * or one that is not a worksheet.
 */
#include "Failure.h"
#include "Operations.h"
#include "xlsx/CellText.h"
#include "xlsx/SharedStrings.h"
#include "xlsx/SheetReader.h"
#include "xlsx/Styles.h"

#include <algorithm>
#include <set>

namespace {

constexpr int64_t kPageRows = 40;
constexpr int64_t kPageColumns = 16;
// The furthest start whose page still ends inside the sheet: 1,048,537 + 39 is row 1,048,576.
constexpr int64_t kLastFirstRow = xlsx::kMaxRows - kPageRows + 1;          // 1,048,537
constexpr int64_t kLastFirstColumn = xlsx::kMaxColumns - kPageColumns + 1; // 16,369

} // namespace

void readPage(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet, const std::string& sheetName,
              const Request& request, Response& response) {
    // A zero or negative start counts as 1, while a start too far down or right is refused.
    const int64_t firstRow = std::max<int64_t>(request.row, 1);
    const int64_t firstColumn = std::max<int64_t>(request.column, 1);
    if (firstRow > kLastFirstRow || firstColumn > kLastFirstColumn)
        throw Failure("超出工作表范围。");
    const xlsx::CellRange page{{firstRow, firstColumn},
                               {firstRow + kPageRows - 1, firstColumn + kPageColumns - 1}};

    // The sheet is read as it is inflated, and only as far as the page's last row, unless the page
    // reaches the sheet's last row or meets a row past it: then to the part's end, to check it.
    std::vector<std::vector<xlsx::CellData>> found(kPageRows);
    if (sheet.kind == xlsx::SheetKind::Worksheet) {
        xlsx::SheetReader reader(workbook.package(), sheet.part);
        xlsx::RowData row;
        while (reader.nextRow(row, page)) {
            if (row.row > page.last.row)
                break;
            if (row.row >= page.first.row)
                for (xlsx::CellData& cell : row.cells)
                    found[static_cast<size_t>(row.row - firstRow)].push_back(std::move(cell));
        }
        reader.stop(page.last.row);
    }

    // The indexes are gathered first so that one call fetches the strings for the whole page.
    std::set<uint32_t> indexes;
    for (const auto& cells : found)
        for (const xlsx::CellData& cell : cells)
            xlsx::collectSharedIndexes(cell, indexes);
    const auto strings =
        xlsx::readSharedStrings(workbook.package(), workbook.sharedStringsPart(), indexes);
    xlsx::CellFormatter formatter(workbook.styles(), workbook.date1904());

    for (int64_t c = 0; c < kPageColumns; ++c)
        response.columns.push_back(xlsx::columnName(firstColumn + c));
    for (int64_t r = 0; r < kPageRows; ++r) {
        std::vector<Cell> cells(kPageColumns, Cell{"", "", "", "text"});
        for (const xlsx::CellData& data : found[static_cast<size_t>(r)]) {
            // The column offset is used unchecked, so it relies on the reader keeping to the
            // page's columns. If a cell comes twice, the later one overwrites the earlier.
            Cell& cell = cells[static_cast<size_t>(data.position.column - firstColumn)];
            // Set before the display value, which is made from it.
            cell.editable = xlsx::rawCellText(data, strings);
            cell.value = formatter.display(data, cell.editable);
            cell.formula = data.hasFormula ? data.formula : std::string();
            // A cell is a number when it has text and its type is absent or "n", so a formula with
            // a stored numeric result counts too.
            cell.kind = !cell.editable.empty() && (data.type.empty() || data.type == "n") ? "number"
                                                                                          : "text";
        }
        response.rows.push_back(std::move(cells));
    }
    for (const xlsx::SheetInfo& s : workbook.sheets())
        response.sheets.push_back(s.name);
    response.sheet = sheetName;
}
