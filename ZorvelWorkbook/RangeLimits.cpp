/*
 * Checks the data range typed for a new chart or pivot sheet and finds a free name for that sheet.
 * The range goes through two stages with separate messages: first its written form is matched
 * character by character, then its corners are parsed and their order and distance tested.
 */
#include "Failure.h"
#include "InputText.h"
#include "NewSheetOperations.h"
#include "xlsx/CaseFold.h"

namespace {

constexpr int64_t kMaxRangeRows = 10000;
constexpr int64_t kMaxRangeColumns = 64;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Matches one corner at the start of `text`: an optional "$", one to three capital letters, an
// optional "$", a digit 1 to 9 and at most six more digits. Returns the length matched, or 0.
size_t matchCorner(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    const size_t lettersStart = i;
    // Stops after three letters, so "ABCD1" meets "D" where a digit is due and fails.
    while (i < text.size() && i - lettersStart < 3 && text[i] >= 'A' && text[i] <= 'Z')
        ++i;
    if (i == lettersStart)
        return 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    if (i >= text.size() || text[i] < '1' || text[i] > '9')
        return 0;
    // The first digit is already consumed here, so six more allow seven in all, enough for row
    // 1048576.
    const size_t digitsStart = ++i;
    while (i < text.size() && i - digitsStart < 6 && isDigit(text[i]))
        ++i;
    return i;
}

std::optional<xlsx::CellPosition> corner(std::string_view text) {
    std::string plain(text);
    std::erase(plain, '$');
    return xlsx::parseCellReference(plain);
}

} // namespace

xlsx::CellRange limits(std::string_view range) {
    const std::string text = xlsx::asciiUpper(trim(range));
    const size_t first = matchCorner(text);
    bool form = false;
    if (first > 0 && first < text.size() && text[first] == ':') {
        const size_t second = matchCorner(std::string_view(text).substr(first + 1));
        // The second corner must end exactly where the text does. For "A1:B10" the lengths are 2
        // and 3, and 2 + 1 + 3 is the full 6.
        form = second > 0 && first + 1 + second == text.size();
    }
    if (!form)
        throw Failure("数据范围使用 A1:B10 格式，第一行是列名。");
    const auto topLeft = corner(std::string_view(text).substr(0, first));
    const auto bottomRight = corner(std::string_view(text).substr(first + 1));
    // Equal rows or columns are refused, which guarantees a data row below the names and a second
    // column. The limits apply to differences, one less than the counts: A1:B10000 differs by
    // 9,999 rows and passes, A1:B10001 is refused.
    if (!topLeft || !bottomRight || topLeft->row >= bottomRight->row ||
        topLeft->column >= bottomRight->column ||
        bottomRight->row - topLeft->row >= kMaxRangeRows ||
        bottomRight->column - topLeft->column >= kMaxRangeColumns)
        throw Failure("请选择包含表头和数据的有效矩形范围，最多 64 列、10,000 行。");
    return {*topLeft, *bottomRight};
}

std::string uniqueSheet(const xlsx::Workbook& workbook, const std::string& base) {
    if (workbook.findSheet(base) == nullptr)
        return base;
    // Numbering starts at 2 because the bare base stands for the first. A workbook has finitely
    // many sheets, so a free name is always reached.
    for (int n = 2;; ++n) {
        const std::string name = base + std::to_string(n);
        if (workbook.findSheet(name) == nullptr)
            return name;
    }
}
