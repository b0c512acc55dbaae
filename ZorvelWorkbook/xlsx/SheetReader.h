#pragma once

#include "xlsx/ByteSource.h"
#include "xlsx/CellRef.h"
#include "xlsx/XmlScanner.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xlsx {

class Package;

// One cell as the worksheet stores it.
struct CellData {
    CellPosition position;
    std::string type; // the "t" attribute; empty for a number
    uint32_t style = 0;
    bool hasValue = false;
    // The "v" text, or for an inline string its runs joined. Text types ("str", "inlineStr")
    // have their "_xHHHH_" escapes decoded; a shared string is its index here.
    std::string value;
    bool hasFormula = false;
    std::string formula;     // as stored; a shared formula's other cells get the master's shifted
    std::string formulaType; // "shared", "array", "dataTable", or empty for a plain formula
    std::string formulaRef;  // the "ref" attribute of an array or a shared formula's master
    std::string sharedIndex; // the "si" attribute of a shared formula
    bool sharedMaster = false;
};

struct RowData {
    int64_t row = 0;
    std::vector<CellData> cells; // in sheet order
};

// Where a shared formula's master stands and what it holds.
struct SharedFormula {
    CellPosition position;
    std::string formula;
};

// Reads a cell element whose start tag is the scanner's current token, through its end tag.
// `row` and `previousColumn` place a cell without an "r" attribute. With `raw`, every byte read
// is appended there too.
void readCell(XmlScanner& scanner, int64_t row, int64_t previousColumn, CellData& cell,
              std::string* raw);

// A worksheet's rows, read as the part is inflated: nothing of the sheet is held but the row at
// hand and the masters of shared formulas seen so far.
class SheetReader {
public:
    SheetReader(const Package& package, const std::string& part);

    // The next row of the sheet data; false after the last, by which time the rest of the part
    // has been read too and its checksum checked. Only cells inside `keep` are kept
    // in `row`: rows before it are passed over without being returned where that is safe, and
    // any other row outside it comes back without cells. Shared formulas are followed everywhere.
    bool nextRow(RowData& row, const CellRange& keep = {{1, 1}, {kMaxRows, kMaxColumns}});

    // Ends a read that leaves before nextRow() returned false, having wanted the rows up to
    // `lastWanted`. A read that stops early has not seen the whole part and cannot check it, which
    // is safe only while the rows it shows are not the sheet's last: damage there would show as
    // wrong or missing cells. So when `lastWanted` reaches the last row the sheet's dimension
    // names, or a row past that was met (a damaged row number, or a dimension that is wrong), the
    // rest of the part is read too and a damaged part fails here. A read that wants the rows up
    // to the sheet's last without a dimension asks for the row after them instead: the end of the
    // rows is then seen, and checked, in nextRow().
    void stop(int64_t lastWanted);

    const std::map<std::string, SharedFormula>& sharedFormulas() const { return shared_; }

private:
    bool enterSheetData();
    void finish();
    bool beginRow(int64_t& number, bool& empty);
    void skipRowsBefore(int64_t first);
    void remember(CellData& cell);

    std::unique_ptr<ByteSource> source_;
    XmlScanner scanner_;
    bool started_ = false;
    bool finished_ = false;
    bool plainSheetData_ = false; // no namespace prefix: rows can be passed over byte-wise
    int64_t lastRow_ = 0;
    int64_t highestRow_ = 0;   // the highest row number met by the token reader
    int64_t dimensionRow_ = 0; // the last row the sheet's dimension names; 0 without one
    std::map<std::string, SharedFormula> shared_;
};

} // namespace xlsx
