#pragma once

#include "xlsx/Error.h"
#include "xlsx/NumberFormat.h"
#include "xlsx/SheetReader.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace xlsx {

class Styles;

// The shared-string index a cell refers to; false for other cells and for an index that is no
// number.
bool sharedStringIndex(const CellData& cell, uint32_t& index);
// The shared-string indexes that these cells refer to.
void collectSharedIndexes(const CellData& cell, std::set<uint32_t>& indexes);

// A cell's raw stored value as text: a shared string's text, an inline string, a number's
// stored digits, "1"/"0" for a boolean, an error's code. Throws when a shared-string index
// points nowhere.
std::string rawCellText(const CellData& cell,
                        const std::unordered_map<uint32_t, std::string>& sharedStrings);
// The failure of a cell whose shared-string index points nowhere.
Error missingSharedString(const CellPosition& position);

// Turns raw values into what the workbook displays: the cell style's number format applied to
// numbers (and dates), its text section to text, TRUE/FALSE for booleans.
class CellFormatter {
public:
    CellFormatter(const Styles& styles, bool date1904) : styles_(styles), date1904_(date1904) {}
    std::string display(const CellData& cell, const std::string& raw);

private:
    const NumberFormat& format(uint32_t style);
    const Styles& styles_;
    bool date1904_;
    std::map<uint32_t, NumberFormat> formats_;
};

// A number as a cell stores it ("1234.5", "1E-3"); nothing when the text is no finite number.
bool parseStoredNumber(std::string_view text, double& value);
// The text a cell stores for a finite number: the shortest that reads back as the same value.
std::string formatStoredNumber(double value);

} // namespace xlsx
