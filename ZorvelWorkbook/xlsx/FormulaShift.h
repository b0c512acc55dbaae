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

// The end (one past the closing quote) of the quoted run that starts at `start` with ' or ",
// in which the quote is doubled to stand for itself.
size_t quotedEnd(std::string_view text, size_t start);

} // namespace xlsx
