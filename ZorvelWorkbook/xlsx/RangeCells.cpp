/*
 * Reads a rectangle of a sheet once and replays it row by row from memory. The constructor packs
 * the cells into flat arrays while collecting the shared-string indexes they use, then loads just
 * those strings. forEachRow rebuilds ordinary cells from the arrays, and raw and display turn such
 * a cell into text using the loaded strings.
 */
#include "xlsx/RangeCells.h"

#include "xlsx/SharedStrings.h"
#include "xlsx/Styles.h"

#include <algorithm>
#include <set>

namespace xlsx {

RangeCells::RangeCells(Workbook& workbook, const SheetInfo& sheet, const CellRange& range)
    : range_(range), formatter_(workbook.styles(), workbook.date1904()) {
    std::set<uint32_t> indexes;
    if (sheet.kind == SheetKind::Worksheet && !sheet.part.empty()) {
        SheetReader reader(workbook.package(), sheet.part);
        RowData row;
        // The lowest row still accepted. It keeps rows_ strictly ascending, which the single
        // cursor in forEachRow relies on.
        int64_t next = range_.first.row;
        // The row after the range is asked for too: when the range ends on the sheet's last row,
        // that is the end of the rows, where the part is checked.
        while (reader.nextRow(row, range_)) {
            if (row.row > range_.last.row)
                break;
            // A row out of order or given twice is read once, where it first stands.
            if (row.row < next)
                continue;
            for (const CellData& cell : row.cells)
                collectSharedIndexes(cell, indexes);
            hold(row);
            next = row.row + 1;
        }
        reader.stop(range_.last.row);
    }
    // Must follow the row loop, since the read ends at the highest index collected.
    strings_ = readSharedStrings(workbook.package(), workbook.sharedStringsPart(), indexes);
}

void RangeCells::hold(const RowData& row) {
    rows_.push_back({row.row, cells_.size()});
    const auto span = [this](const std::string& from, uint32_t& at, uint32_t& size) {
        // Offsets stay valid when text_ grows and moves. With 40 bytes held, type "s" and value
        // "12" get the spans 40, size 1 and 41, size 2.
        at = static_cast<uint32_t>(text_.size());
        size = static_cast<uint32_t>(from.size());
        text_ += from;
    };
    for (const CellData& cell : row.cells) {
        Held held{cell.position.column, cell.style, 0, 0, 0, 0, cell.hasValue};
        span(cell.type, held.typeAt, held.typeSize);
        span(cell.value, held.valueAt, held.valueSize);
        cells_.push_back(held);
    }
}

void RangeCells::forEachRow(const Visit& visit, int64_t lastRow) {
    const int64_t last = std::min(lastRow, range_.last.row);
    // Reused for each row, so a visitor must not keep references to these cells after it returns.
    std::vector<CellData> cells;
    size_t held = 0;
    for (int64_t row = range_.first.row; row <= last; ++row) {
        cells.clear();
        // The cursor advances only on a match; a row that is not held is visited with no cells.
        if (held < rows_.size() && rows_[held].row == row) {
            const size_t end = held + 1 < rows_.size() ? rows_[held + 1].firstCell : cells_.size();
            for (size_t i = rows_[held].firstCell; i < end; ++i) {
                const Held& h = cells_[i];
                CellData& cell = cells.emplace_back();
                cell.position = {row, h.column};
                cell.style = h.style;
                cell.hasValue = h.hasValue;
                cell.type.assign(text_, h.typeAt, h.typeSize);
                cell.value.assign(text_, h.valueAt, h.valueSize);
            }
            ++held;
        }
        visit(row, cells);
    }
}

std::string RangeCells::raw(const CellData& cell) const {
    return rawCellText(cell, strings_);
}

std::string RangeCells::display(const CellData& cell) {
    return formatter_.display(cell, raw(cell));
}

// Returns the first match, as a pointer into the caller's vector.
const CellData* RangeCells::find(const std::vector<CellData>& cells, int64_t column) {
    for (const CellData& cell : cells)
        if (cell.position.column == column)
            return &cell;
    return nullptr;
}

} // namespace xlsx
