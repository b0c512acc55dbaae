#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

constexpr int64_t kMaxRows = 1048576;
constexpr int64_t kMaxColumns = 16384;

struct CellPosition {
    int64_t row = 0;    // 1-based
    int64_t column = 0; // 1-based
    bool operator==(const CellPosition&) const = default;
};

struct CellRange {
    CellPosition first;
    CellPosition last;
    bool contains(const CellPosition& p) const {
        return p.row >= first.row && p.row <= last.row && p.column >= first.column &&
               p.column <= last.column;
    }
};

// Column letters in bijective base 26: 1 is "A", 27 "AA", 16384 "XFD".
std::string columnName(int64_t column);
// The column of capital letters A..XFD; 0 when the text is no column inside the sheet.
int64_t columnNumber(std::string_view letters);
// "B2", "$B$2": capital column letters and a row inside the sheet's limits.
std::optional<CellPosition> parseCellReference(std::string_view reference);
std::string cellName(const CellPosition& position);
// "A1:B2" (either corner first) or a single cell "A1".
std::optional<CellRange> parseRange(std::string_view reference);

} // namespace xlsx
