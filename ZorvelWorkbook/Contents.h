#pragma once

#include "xlsx/SharedStringTable.h"
#include "xlsx/Workbook.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The most a comparison reads of one sheet: rows, and cell slots counted row by row from
// column A to each row's last cell with a value or a formula.
constexpr int64_t kComparedRows = 10000;
constexpr int64_t kComparedSlots = 60000;

// What a comparison sees of one cell: "=" and the formula for a formula cell, else the raw
// stored value (no number format).
struct ComparisonValue {
    int64_t row = 0;
    int64_t column = 0;
    bool formula = false;
    bool isShared = false;
    uint32_t sharedIndex = 0;
    std::string own;             // a formula or a value stored in the sheet itself
    std::string_view sharedText; // a shared string, held by the contents or the workbook's table
    std::string_view text() const { return isShared ? sharedText : std::string_view(own); }
};

// Row first, then column.
inline bool precedes(const ComparisonValue& a, const ComparisonValue& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// A sheet's contents: one value per cell that has one, ordered by row, then column.
struct Contents {
    std::vector<ComparisonValue> values;
    // Shared strings of this sheet when the workbook's table is too large to hold its texts.
    std::unordered_map<uint32_t, std::string> strings;

    Contents() = default;
    Contents(Contents&&) = default;
    Contents& operator=(Contents&&) = default;
    Contents(const Contents&) = delete; // values point into `strings`
    Contents& operator=(const Contents&) = delete;
};

// Reads one sheet as a stream of rows, holding only its comparison values. `table` is the
// workbook's shared-string table, read on first need and kept for its other sheets; it must
// outlive the contents. Throws Failure at the row and slot limits, xlsx::Error when the sheet
// cannot be read.
Contents contents(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet,
                  std::unique_ptr<xlsx::SharedStringTable>& table);
