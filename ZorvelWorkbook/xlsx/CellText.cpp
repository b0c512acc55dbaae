/*
 * Produces the text of a cell in two stages: rawCellText finds the stored value, and
 * CellFormatter::display turns it into what the user sees, depending on the cell's type and style.
 * Shared strings are looked up in a map supplied by the caller, which must hold each index the
 * cells refer to; collectSharedIndexes gathers those indexes beforehand.
 */
#include "xlsx/CellText.h"

#include "xlsx/DateFormat.h"
#include "xlsx/Error.h"
#include "xlsx/Styles.h"

#include <charconv>
#include <cmath>

namespace xlsx {

bool parseStoredNumber(std::string_view text, double& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12abc" fails. The finite check is needed because
    // from_chars also accepts "inf" and "nan".
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

std::string formatStoredNumber(double value) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == 'e')
            c = 'E';
    return text;
}

bool sharedStringIndex(const CellData& cell, uint32_t& index) {
    if (cell.type != "s" || !cell.hasValue)
        return false;
    const std::string& v = cell.value;
    const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
    // On a false return `index` may already have been changed: "12x" leaves 12 in it.
    return ec == std::errc() && ptr == v.data() + v.size();
}

void collectSharedIndexes(const CellData& cell, std::set<uint32_t>& indexes) {
    uint32_t index = 0;
    if (sharedStringIndex(cell, index))
        indexes.insert(index);
}

std::string rawCellText(const CellData& cell,
                        const std::unordered_map<uint32_t, std::string>& sharedStrings) {
    if (cell.type != "s")
        return cell.value;
    // A shared-string cell without a value is an empty cell, not a broken reference.
    if (!cell.hasValue)
        return {};
    uint32_t index = 0;
    const bool valid = sharedStringIndex(cell, index);
    const auto found = sharedStrings.find(index);
    // The lookup alone is not enough, because a malformed index such as "12x" could still find
    // entry 12.
    if (!valid || found == sharedStrings.end())
        throw missingSharedString(cell.position);
    return found->second;
}

Error missingSharedString(const CellPosition& position) {
    return Error("单元格 " + cellName(position) + " 引用了不存在的共享字符串。");
}

const NumberFormat& CellFormatter::format(uint32_t style) {
    // Each style's format is parsed once and kept. References into a std::map stay valid when
    // entries are added, so the returned one survives later calls.
    auto it = formats_.find(style);
    if (it == formats_.end())
        it = formats_.emplace(style, parseNumberFormat(styles_.formatCode(style))).first;
    return it->second;
}

std::string CellFormatter::display(const CellData& cell, const std::string& raw) {
    const std::string& type = cell.type;
    if (type == "b")
        return raw == "1" || raw == "true" ? "TRUE" : raw.empty() ? std::string() : "FALSE";
    if (type == "e")
        return raw;
    if (type == "s" || type == "str" || type == "inlineStr")
        return formatText(format(cell.style), raw);
    if (type == "d") {
        // A date that cannot be parsed is shown as stored, as is a number further down.
        const std::optional<double> serial = parseIsoDateTime(raw, date1904_);
        return serial ? formatNumber(format(cell.style), *serial, date1904_) : raw;
    }
    double number = 0;
    if (raw.empty() || !parseStoredNumber(raw, number))
        return raw;
    return formatNumber(format(cell.style), number, date1904_);
}

} // namespace xlsx
