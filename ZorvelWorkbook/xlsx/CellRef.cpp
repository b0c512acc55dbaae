/*
 * Converts between references such as "B2" or "A1:C3" and 1-based row and column numbers. Ranges
 * are parsed as two cell references, and cell references rely on the column conversion, so the
 * sheet's limits are enforced at the lower levels. A column that cannot be read is 0, while a cell
 * or range that cannot be read is an empty optional.
 */
#include "xlsx/CellRef.h"

#include <algorithm>

namespace xlsx {

std::string columnName(int64_t column) {
    std::string out;
    while (column > 0) {
        // Subtracting one makes up for the lack of a zero digit. Column 28 gives remainder 1, "B",
        // and leaves 1, which gives "A"; reversed, that is "AB". Zero or less yields an empty
        // name.
        const int64_t rem = (column - 1) % 26;
        out.push_back(static_cast<char>('A' + rem));
        column = (column - 1) / 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

int64_t columnNumber(std::string_view letters) {
    if (letters.empty() || letters.size() > 3)
        return 0;
    int64_t value = 0;
    for (char c : letters) {
        if (c < 'A' || c > 'Z')
            return 0;
        // "AB" gives 1 * 26 + 2 = 28. Three letters can reach 18278 ("ZZZ"), hence the limit check
        // after the loop.
        value = value * 26 + (c - 'A' + 1);
    }
    return value <= kMaxColumns ? value : 0;
}

std::optional<CellPosition> parseCellReference(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    const size_t lettersStart = i;
    while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z')
        ++i;
    const int64_t column = columnNumber(text.substr(lettersStart, i - lettersStart));
    if (column == 0)
        return std::nullopt;
    if (i < text.size() && text[i] == '$')
        ++i;
    // The first digit may not be zero, so "A0" and "A01" fail, and seven digits are enough for row
    // 1048576.
    if (i >= text.size() || text[i] < '1' || text[i] > '9' || text.size() - i > 7)
        return std::nullopt;
    int64_t row = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        row = row * 10 + (text[i] - '0');
    }
    if (row > kMaxRows)
        return std::nullopt;
    return CellPosition{row, column};
}

std::string cellName(const CellPosition& position) {
    return columnName(position.column) + std::to_string(position.row);
}

std::optional<CellRange> parseRange(std::string_view text) {
    const size_t colon = text.find(':');
    const auto first = parseCellReference(text.substr(0, colon));
    if (!first)
        return std::nullopt;
    if (colon == std::string_view::npos)
        return CellRange{*first, *first};
    const auto last = parseCellReference(text.substr(colon + 1));
    if (!last)
        return std::nullopt;
    // Rows and columns are ordered separately, so "A5:B2" becomes A2 to B5 and `first` is the top
    // left corner.
    return CellRange{{std::min(first->row, last->row), std::min(first->column, last->column)},
                     {std::max(first->row, last->row), std::max(first->column, last->column)}};
}

} // namespace xlsx
