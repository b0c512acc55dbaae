#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// Spreadsheet programs treat sheet names that differ only in letter case as one name. This folds
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals to small letters; other text
// (CJK among it) has no case and passes unchanged. Invalid UTF-8 passes byte for byte.
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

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
