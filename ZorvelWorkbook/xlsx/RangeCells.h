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

// The cells of one rectangle of a sheet (at most 10,000 rows by 64 columns), read in one pass
// as the sheet is inflated and held compactly: their types, styles and values, not their
// formulas. Then only the shared strings they use are read. Each walk goes over what is held.
// A sheet that is no worksheet has no cells.
class RangeCells {
public:
    RangeCells(Workbook& workbook, const SheetInfo& sheet, const CellRange& range);

    const CellRange& range() const { return range_; }

    using Visit = std::function<void(int64_t row, const std::vector<CellData>& cells)>;
    // Calls `visit` for every row of the range in order, rows the sheet does not store
    // included, with the stored cells of that row inside the range in sheet order (without
    // their formulas). With `lastRow`, the walk ends after that row.
    void forEachRow(const Visit& visit) { forEachRow(visit, range_.last.row); }
    void forEachRow(const Visit& visit, int64_t lastRow);

    // A cell's raw stored value as text (a shared string's text, a number's digits).
    std::string raw(const CellData& cell) const;
    // What the workbook displays for the cell: its number format applied.
    std::string display(const CellData& cell);

    // The cell of a row in a given column, or nullptr.
    static const CellData* find(const std::vector<CellData>& cells, int64_t column);

private:
    // A held cell: its column, and its type and value as spans of `text_`.
    struct Held {
        int64_t column;
        uint32_t style;
        uint32_t typeAt, typeSize;
        uint32_t valueAt, valueSize;
        bool hasValue;
    };
    struct HeldRow {
        int64_t row;
        size_t firstCell; // into cells_; the row's cells run to the next row's first
    };
    void hold(const RowData& row);

    CellRange range_;
    std::vector<HeldRow> rows_;
    std::vector<Held> cells_;
    std::string text_;
    std::unordered_map<uint32_t, std::string> strings_;
    CellFormatter formatter_;
};

} // namespace xlsx
