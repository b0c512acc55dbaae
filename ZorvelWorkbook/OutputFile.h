#pragma once

#include "xlsx/Workbook.h"

#include <string>

// Writes the changed workbook to a new file at `output`: created exclusively (nothing that
// already exists is ever overwritten) with mode 0600, written whole, flushed to stable storage
// and closed. Throws Failure; a partly written file is left for the caller to remove.
void writeOutputFile(xlsx::Workbook& workbook, const std::string& output);
