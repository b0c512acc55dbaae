#pragma once

#include "xlsx/CellRef.h"

#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

class Workbook;

// Calculates the formula (without "=") that the cell `target` of sheet `sheetName` is given,
// from the values the workbook stores: a formula cell counts with its stored result, or, when
// it has none, with its own formula calculated the same way. Returns the result as the cell
// would show it in the General format, or nothing when the formula uses what is not known here
// (a function, a name, another workbook, a circular reference, too many cells).
std::optional<std::string> calculateFormula(Workbook& workbook, const std::string& sheetName,
                                            const CellPosition& target, std::string_view formula);

} // namespace xlsx
