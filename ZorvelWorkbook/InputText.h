#pragma once

#include <string_view>

// White space trimmed at both ends of what a user typed: ASCII white space and the Unicode
// spaces a keyboard or a pasted text brings (the ideographic space among them).
std::string_view trim(std::string_view text);
