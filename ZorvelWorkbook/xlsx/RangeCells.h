#pragma once

#include "xlsx/CellRef.h"
#include "xlsx/CellText.h"
#include "xlsx/SheetReader.h"
#include "xlsx/Workbook.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace xlsx {

// The cells of one rectangle of a sheet, read as the sheet is inflated: one pass learns which
// shared strings the rectangle uses, each walk then streams the rows again. Nothing is held
// but those strings and the row at hand, whatever the rectangle's size. A sheet that is no
// worksheet has no cells.
class RangeCells {
public:
    RangeCells(Workbook& workbook, const SheetInfo& sheet, const CellRange& range);

    const CellRange& range() const { return range_; }

    using Visit = std::function<void(int64_t row, const std::vector<CellData>& cells)>;
    // Calls `visit` for every row of the range in order, rows the sheet does not store
    // included, with the stored cells of that row inside the range in column order. With
    // `lastRow`, the walk ends after that row.
    void forEachRow(const Visit& visit) { forEachRow(visit, range_.last.row); }
    void forEachRow(const Visit& visit, int64_t lastRow);

    // A cell's raw stored value as text (a shared string's text, a number's digits).
    std::string raw(const CellData& cell) const;
    // What the workbook displays for the cell: its number format applied.
    std::string display(const CellData& cell);

    // The cell of a row in a given column, or nullptr.
    static const CellData* find(const std::vector<CellData>& cells, int64_t column);

private:
    Workbook& workbook_;
    SheetInfo sheet_;
    CellRange range_;
    std::unordered_map<uint32_t, std::string> strings_;
    CellFormatter formatter_;
};

} // namespace xlsx
