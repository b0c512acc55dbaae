#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

// Text in spreadsheet parts carries characters that XML 1.0 cannot hold as "_xHHHH_" (a UTF-16
// code unit in hexadecimal); a literal "_xHHHH_" in the text is written with its underscore
// escaped as "_x005F_".
std::string decodeSpreadsheetEscapes(std::string_view text);
std::string encodeSpreadsheetEscapes(std::string_view text);

// Text for an element or an attribute of a spreadsheet part: spreadsheet escapes first, then
// markup.
std::string spreadsheetText(std::string_view text);
std::string spreadsheetAttribute(std::string_view text);
// True when element text needs xml:space="preserve" to keep its white space.
bool needsSpacePreserve(std::string_view text);

// Markup escaping for element text and attribute values (double quotes).
void appendEscapedText(std::string& out, std::string_view text);
void appendEscapedAttribute(std::string& out, std::string_view text);
std::string escapeText(std::string_view text);
std::string escapeAttribute(std::string_view text);

// Decodes the five predefined entities and character references. Returns false for anything
// else (an undefined entity, a malformed reference, a character XML does not allow).
bool decodeEntities(std::string_view raw, std::string& out);

// A whole decimal integer as attributes hold them ("3", "-1"); 0 for anything else.
int64_t parseInteger(std::string_view text);

} // namespace xlsx
