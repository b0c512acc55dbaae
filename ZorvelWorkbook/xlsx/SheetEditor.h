#pragma once

#include "xlsx/CellRef.h"
#include "xlsx/Deflater.h"
#include "xlsx/SheetReader.h"

#include <optional>
#include <string>
#include <vector>

namespace xlsx {

class Workbook;

// New content for one cell.
struct CellContent {
    enum class Kind { Text, Number, Formula, Blank };
    Kind kind = Kind::Blank;
    // Text: the text; Number: the number as it is stored ("12.5"); Formula: without "=".
    std::string text;
};

// What one pass over a worksheet found, and the rewritten part when an edit was asked for.
struct SheetEdit {
    bool protectedSheet = false;     // the worksheet has a sheetProtection element
    std::vector<std::string> merges; // the merged ranges as written
    bool cellExisted = false;
    CellData oldCell;             // the target as it was stored
    std::string oldRaw;           // its raw value as text (a shared string's text)
    bool formulasChanged = false; // a formula was added, removed or rewritten
    bool applied = false;         // the edit found its place in the sheet data
    std::optional<DeflatedPart> part;
};

// Streams a worksheet once. It always records protection and merged ranges; with an edit, it
// also writes the sheet again with that one cell changed and everything else byte for byte:
// cells and rows stay in order, a missing row or cell is inserted where it belongs, the cell
// keeps its style, text is stored inline (the shared-string table is left untouched), and
// characters XML cannot hold are written as "_xHHHH_". When the edited cell was the master of
// a shared formula, the other cells of that formula get their own formulas, shifted from it.
// A formula cell keeps its previous value as a text result until a spreadsheet program
// recalculates it.
SheetEdit editSheet(Workbook& workbook, const std::string& part,
                    const std::optional<CellPosition>& target, const CellContent* content);

} // namespace xlsx
