#pragma once

#include "Request.h"
#include "Response.h"
#include "xlsx/Workbook.h"

#include <string>

// The operations the dispatcher runs on an opened workbook and a resolved sheet. Each fills the
// response (or returns its result text) or throws Failure or xlsx::Error; none writes a file.

// "read": one page of 40 rows by 16 columns. `sheetName` is the name as the request gave it.
void readPage(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet, const std::string& sheetName,
              const Request& request, Response& response);

// "edit": changes one cell in memory and returns the status text.
std::string editCell(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet,
                     const Request& request);
