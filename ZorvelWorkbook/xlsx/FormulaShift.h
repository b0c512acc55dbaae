#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

// Moves the relative references of a formula by rows and columns, as a formula copied from one
// cell to another moves: "A1*2" stored at B1 reads "A2*2" at B2. Absolute parts ("$A$1") stay,
// text in quotes and structured references stay, and a reference moved off the sheet becomes
// "#REF!".
std::string shiftFormula(std::string_view formula, int64_t rows, int64_t columns);

} // namespace xlsx
