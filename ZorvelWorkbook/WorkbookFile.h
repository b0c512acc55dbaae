#pragma once

#include "xlsx/Workbook.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The largest workbook file the helper opens.
constexpr uint64_t kWorkbookFileLimit = 104857600;

// An absolute path whose last component ends in ".xlsx", ignoring letter case.
bool isXlsxPath(std::string_view path);

// Checks and opens one workbook file for reading, in this order: the path's form, that it is a
// readable regular file (following symbolic links), its size, and the package itself. Throws
// Failure with the message of the first check that fails.
std::unique_ptr<xlsx::Workbook> openWorkbookFile(const std::string& path);
