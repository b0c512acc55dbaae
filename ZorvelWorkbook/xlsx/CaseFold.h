#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// Spreadsheet programs treat sheet names that differ only in letter case as one name. Folding
// follows Unicode's case folding code point by code point, in every script that has case (full
// width Latin letters and Vietnamese among them); text without case (CJK among it) passes
// unchanged. Invalid UTF-8 passes byte for byte, here and in the mappings below.
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Unicode's upper- and lower-case mappings, code point by code point, as UPPER() and LOWER()
// give them.
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);

// ASCII-only helpers for names the formats define (member names, part names, extensions).
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b);

// UTF-8 decoding and encoding of one code point.
void appendUtf8(std::string& out, char32_t codePoint);
// Decodes the code point at `pos` and advances `pos`; returns U+FFFD (advancing one byte) for an
// invalid sequence.
char32_t decodeUtf8(std::string_view text, size_t& pos);

} // namespace xlsx
