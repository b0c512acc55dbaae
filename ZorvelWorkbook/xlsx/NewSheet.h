#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// One value for a cell of a sheet this layer writes.
struct SheetValue {
    enum class Kind { Text, Number };
    Kind kind = Kind::Text;
    std::string text; // the text, or the number as a cell stores it

    static SheetValue textValue(std::string text) { return {Kind::Text, std::move(text)}; }
    static SheetValue number(double value);
};

// A worksheet part whose rows hold `rows` from A1 on, each row written from column A onward
// (text as inline strings), followed by `tail`: elements that come after the sheet data, such
// as a drawing reference.
std::string worksheetXml(const std::vector<std::vector<SheetValue>>& rows, std::string_view tail);

} // namespace xlsx
