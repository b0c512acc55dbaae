#include "InputText.h"

#include "xlsx/CaseFold.h"

namespace {

// White space as a user's keyboard makes it, the ideographic space among it.
bool isSpaceAt(std::string_view text, size_t pos, size_t& length) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    length = 1;
    if (b == ' ' || (b >= '\t' && b <= '\r'))
        return true;
    if (b < 0x80)
        return false;
    size_t next = pos;
    const char32_t c = xlsx::decodeUtf8(text, next);
    length = next - pos;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string_view trim(std::string_view text) {
    size_t length = 0;
    while (!text.empty() && isSpaceAt(text, 0, length))
        text.remove_prefix(length);
    // Trailing: walk back to a character start, test it.
    for (;;) {
        if (text.empty())
            return text;
        size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!isSpaceAt(text, start, length) || start + length != text.size())
            return text;
        text.remove_suffix(length);
    }
}
