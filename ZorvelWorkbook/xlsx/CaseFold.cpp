/*
 * Changes and compares letter case in two ways: over all of Unicode through ICU, and over ASCII
 * alone. The Unicode functions share one loop that decodes, maps and re-encodes each code point,
 * and differ only in the mappings they pass to it. The ASCII functions alter single bytes in the
 * letter ranges, so the bytes of multi-byte characters pass through them unchanged.
 */
#include "xlsx/CaseFold.h"

#include <unicode/uchar.h>

namespace xlsx {

// The first byte marks the length of the sequence and each later byte carries six bits. U+00E9,
// for example, becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29. The code point is not
// checked, so the caller must pass a valid one.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The first byte is read without a bounds check, so `pos` must be less than the size of the text.
char32_t decodeUtf8(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int length = 0;
    char32_t c = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 AF decodes
    // to 0x2F, which is below 0x80 and is therefore refused.
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    // The sequence is cut off by the end of the text; testing this first keeps the loop below
    // inside it.
    if (pos + length > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so a character after a broken sequence is not lost:
            // in E4 41 42 the "A" and "B" are still decoded on the next calls.
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values past the end of Unicode and the surrogate range, none of
    // which is valid in UTF-8.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += length;
    return c;
}

namespace {

// Maps every code point with `map`, ASCII by itself; invalid UTF-8 passes byte for byte.
template <typename Map, typename Ascii>
std::string mapCodePoints(std::string_view text, Map map, Ascii ascii) {
    std::string out;
    // Only a first estimate, since a mapping can change the byte length: U+023A takes two bytes
    // and its lower case U+2C65 takes three.
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(ascii(b)));
            ++pos;
            continue;
        }
        const size_t start = pos;
        const char32_t c = decodeUtf8(text, pos);
        // A genuine U+FFFD in the text takes three bytes, so an advance of one byte can only mean
        // an invalid sequence. Its byte is copied as it stands.
        if (c == 0xFFFD && pos == start + 1) {
            out.push_back(text[start]);
            continue;
        }
        appendUtf8(out, static_cast<char32_t>(map(static_cast<UChar32>(c))));
    }
    return out;
}

unsigned char asciiToLower(unsigned char b) {
    return b >= 'A' && b <= 'Z' ? b + 32 : b;
}

unsigned char asciiToUpper(unsigned char b) {
    return b >= 'a' && b <= 'z' ? b - 32 : b;
}

} // namespace

// Simple (one code point for one) mappings throughout, so that a name keeps its length in
// letters: "ß" stays "ß" in upper case, as spreadsheet programs keep it.
std::string foldCase(std::string_view text) {
    return mapCodePoints(
        text, [](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }, asciiToLower);
}

std::string upperCase(std::string_view text) {
    return mapCodePoints(
        text, [](UChar32 c) { return u_toupper(c); }, asciiToUpper);
}

std::string lowerCase(std::string_view text) {
    return mapCodePoints(
        text, [](UChar32 c) { return u_tolower(c); }, asciiToLower);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return foldCase(a) == foldCase(b);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + 32);
    return out;
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 32);
    return out;
}

bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
    // ASCII folding never changes the length, so texts of different sizes cannot match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace xlsx
