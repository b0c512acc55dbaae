#pragma once

#include "Request.h"
#include "xlsx/CellRef.h"
#include "xlsx/Workbook.h"

#include <string>
#include <string_view>

// The operations that add a sheet to the workbook in memory. Each reads a rectangular range of
// the request's sheet whose first row holds the column names, leaves that sheet unchanged and
// returns the new sheet's name, or throws Failure or xlsx::Error. The sheet reference does not
// survive the call.

// "chart": a column or line chart of a two-column range (categories left, numbers right).
std::string addChart(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet,
                     const Request& request);

// "pivot": a pivot table that sums or counts one column grouped by another, with the same
// summary written as plain values where the table stands.
std::string addPivot(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet,
                     const Request& request);

// Parses and checks a data range: two corners in A1 form joined by ":", top-left first, with 2
// to 10,000 rows and 2 to 64 columns. Throws Failure with the message the user sees.
xlsx::CellRange limits(std::string_view range);

// The first of `base`, `base` followed by 2, by 3, … that names no sheet of the workbook,
// letter case ignored.
std::string uniqueSheet(const xlsx::Workbook& workbook, const std::string& base);
