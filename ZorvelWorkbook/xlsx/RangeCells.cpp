#include "xlsx/RangeCells.h"

#include "xlsx/SharedStrings.h"
#include "xlsx/Styles.h"

#include <algorithm>
#include <set>

namespace xlsx {

RangeCells::RangeCells(Workbook& workbook, const SheetInfo& sheet, const CellRange& range)
    : workbook_(workbook), sheet_(sheet), range_(range),
      formatter_(workbook.styles(), workbook.date1904()) {
    std::set<uint32_t> indexes;
    forEachRow([&indexes](int64_t, const std::vector<CellData>& cells) {
        for (const CellData& cell : cells)
            collectSharedIndexes(cell, indexes);
    });
    strings_ = readSharedStrings(workbook_.package(), workbook_.sharedStringsPart(), indexes);
}

void RangeCells::forEachRow(const Visit& visit, int64_t lastRow) {
    const std::vector<CellData> none;
    const int64_t last = std::min(lastRow, range_.last.row);
    int64_t next = range_.first.row;
    if (sheet_.kind == SheetKind::Worksheet && !sheet_.part.empty()) {
        SheetReader reader(workbook_.package(), sheet_.part);
        RowData row;
        while (next <= last && reader.nextRow(row, range_)) {
            if (row.row < next)
                continue;
            for (; next < row.row && next <= last; ++next)
                visit(next, none);
            if (row.row > last)
                break;
            visit(row.row, row.cells);
            next = row.row + 1;
        }
    }
    for (; next <= last; ++next)
        visit(next, none);
}

std::string RangeCells::raw(const CellData& cell) const {
    return rawCellText(cell, strings_);
}

std::string RangeCells::display(const CellData& cell) {
    return formatter_.display(cell, raw(cell));
}

const CellData* RangeCells::find(const std::vector<CellData>& cells, int64_t column) {
    for (const CellData& cell : cells)
        if (cell.position.column == column)
            return &cell;
    return nullptr;
}

} // namespace xlsx
