#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xlsx {

class RangeCells;
class Workbook;

enum class PivotFunction { Sum, Count };

// A pivot table with one row field and one data field, laid out compactly from A1: a header
// row, one row per item and the grand total.
struct PivotRequest {
    std::string name;
    std::string styleName;
    std::string sourceSheet; // the source sheet's name, as the workbook stores it
    int64_t rowColumn = 0;   // the sheet column of the row field, inside the source range
    int64_t dataColumn = 0;  // the sheet column of the data field
    PivotFunction function = PivotFunction::Sum;
    std::string dataFieldName;
    std::string rowHeaderCaption;
    std::string grandTotalCaption;
    std::string dataCaption;
    // The row field's items: every displayed value of its column in the data rows, each once,
    // in the order the table shows them. The empty text is the blank item.
    std::vector<std::string> rowItems;
};

// Adds the pivot table to the worksheet `sheetPart` with the whole range of `source` (its
// first row naming the fields) as the data: the cache definition with one field per column,
// the records of every data row, the table, their relationships and content types, and the
// workbook's listing of the cache. Spreadsheet programs refresh it when they open the file.
// Throws Error when a row-field value is not among the items.
void insertPivotTable(Workbook& workbook, RangeCells& source, const std::string& sheetPart,
                      const PivotRequest& request);

} // namespace xlsx
