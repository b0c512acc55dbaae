/*
 * Converts text between its plain form and the form worksheet XML stores, in two independent
 * layers: "_xHHHH_" escapes for characters XML cannot hold, and entities for markup. Writing runs
 * encodeSpreadsheetEscapes first and the markup escaping second, so reading has to undo them in
 * the opposite order, decodeEntities and then decodeSpreadsheetEscapes. The functions keep no
 * state between calls, and the helpers for hex digits and escape matching serve both directions.
 */
#include "xlsx/XmlText.h"

#include "xlsx/CaseFold.h"

#include <charconv>

namespace xlsx {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads "_xHHHH_" at `pos`; returns the code unit or -1.
long escapeAt(std::string_view text, size_t pos) {
    // An escape is exactly seven bytes, so this bound covers each index read below. A position at
    // or past the end gives -1 too, which lets callers probe without checking first.
    if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_')
        return -1;
    long value = 0;
    for (size_t i = pos + 2; i < pos + 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return -1;
        // For "005F" the value goes 0, 0, 5, 95, which is the underscore. Lower-case hex digits
        // are accepted as well.
        value = value * 16 + digit;
    }
    return value;
}

bool xmlAllows(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendEscape(std::string& out, unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    // Shifts of 12, 8, 4 and 0 give four digits with leading zeros, so 0xD becomes "_x000D_". The
    // value must fit in 16 bits.
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(digits[(value >> shift) & 0xF]);
    out.push_back('_');
}

} // namespace

std::string decodeSpreadsheetEscapes(std::string_view text) {
    if (text.find("_x") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const long unit = escapeAt(text, pos);
        if (unit < 0) {
            out.push_back(text[pos++]);
            continue;
        }
        // The closing underscore is consumed with the escape, so it cannot also open the next one.
        pos += 7;
        // Characters above U+FFFF take two escapes, a high and a low surrogate. For
        // "_xD83D__xDE00_" the sum below is 0x10000 + 0xF400 + 0x200 = U+1F600. Without a matching
        // low half, U+FFFD stands in and pos stays put, so whatever follows is decoded on its own.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escapeAt(text, pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                pos += 7;
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            } else {
                appendUtf8(out, 0xFFFD);
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, static_cast<char32_t>(unit));
        }
    }
    return out;
}

std::string encodeSpreadsheetEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        // Only an underscore that starts a complete escape needs protecting: "a_b" stays as it is,
        // while a literal "_x0041_" becomes "_x005F_x0041_". Decoding turns the first seven bytes
        // back into "_" and copies "x0041_" unchanged.
        if (b == '_' && escapeAt(text, pos) >= 0) {
            appendEscape(out, '_');
            ++pos;
            continue;
        }
        if (b < 0x20) {
            // Tab and line feed survive XML as they are; a carriage return would be folded into
            // a line feed by every reader, and the rest are not allowed at all.
            if (b == '\t' || b == '\n')
                out.push_back(static_cast<char>(b));
            else
                appendEscape(out, b);
            ++pos;
            continue;
        }
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++pos;
            continue;
        }
        const size_t start = pos;
        // The loop relies on decodeUtf8 moving pos past the character; the source bytes are then
        // copied as they stand.
        const char32_t c = decodeUtf8(text, pos);
        if (c == 0xFFFE || c == 0xFFFF)
            appendEscape(out, static_cast<unsigned>(c));
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

namespace {

// A single pass over the input, so the ampersands it writes are never escaped again.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        // Escaping this also keeps "]]>" out of element text, where XML forbids it.
        case '>':
            out += "&gt;";
            break;
        // In attribute values, white space other than a space would be normalised away.
        case '"':
            attribute ? out += "&quot;" : out += c;
            break;
        case '\t':
            attribute ? out += "&#9;" : out += c;
            break;
        case '\n':
            attribute ? out += "&#10;" : out += c;
            break;
        case '\r':
            attribute ? out += "&#13;" : out += c;
            break;
        default:
            out.push_back(c);
        }
    }
}

} // namespace

void appendEscapedText(std::string& out, std::string_view text) {
    appendEscaped(out, text, false);
}

void appendEscapedAttribute(std::string& out, std::string_view text) {
    appendEscaped(out, text, true);
}

std::string escapeText(std::string_view text) {
    std::string out;
    appendEscapedText(out, text);
    return out;
}

std::string escapeAttribute(std::string_view text) {
    std::string out;
    appendEscapedAttribute(out, text);
    return out;
}

std::string spreadsheetText(std::string_view text) {
    return escapeText(encodeSpreadsheetEscapes(text));
}

std::string spreadsheetAttribute(std::string_view text) {
    // Carriage returns are already "_x000D_" when the markup pass runs, while tabs and line feeds
    // still reach it and become character references.
    return escapeAttribute(encodeSpreadsheetEscapes(text));
}

bool needsSpacePreserve(std::string_view text) {
    if (text.empty())
        return false;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Spaces count only at the ends, other white space anywhere: " a" and "a\tb" need the
    // attribute, "a b" does not.
    return space(text.front()) || space(text.back()) ||
           text.find_first_of("\t\n\r") != std::string_view::npos;
}

// On failure `out` is left holding the part decoded so far, so callers must check the result
// before using it.
bool decodeEntities(std::string_view raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    size_t pos = 0;
    while (pos < raw.size()) {
        const size_t amp = raw.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(pos));
            break;
        }
        out.append(raw.substr(pos, amp - pos));
        const size_t semi = raw.find(';', amp);
        // The longest reference needed, "&#x10FFFF;", has its semicolon 9 bytes after the
        // ampersand, so the limit leaves room for a few leading zeros.
        if (semi == std::string_view::npos || semi - amp > 12)
            return false;
        const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
        if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "amp")
            out.push_back('&');
        else if (name == "quot")
            out.push_back('"');
        else if (name == "apos")
            out.push_back('\'');
        else if (name.size() >= 2 && name[0] == '#') {
            // Only a lower-case x marks hexadecimal; "&#X41;" is read as decimal and fails on the
            // X.
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty())
                return false;
            char32_t value = 0;
            for (char d : digits) {
                const int v = hex ? hexValue(d) : (d >= '0' && d <= '9' ? d - '0' : -1);
                if (v < 0)
                    return false;
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(v);
                // Testing after each digit keeps the value small enough that the next
                // multiplication cannot overflow 32 bits.
                if (value > 0x10FFFF)
                    return false;
            }
            // A well-formed number can still name a forbidden character, as "&#0;" and "&#xD800;"
            // do.
            if (!xmlAllows(value))
                return false;
            appendUtf8(out, value);
        } else {
            return false;
        }
        pos = semi + 1;
    }
    return true;
}

int64_t parseInteger(std::string_view text) {
    int64_t value = 0;
    // from_chars skips no white space and takes no plus sign, so " 3" and "+3" give 0, as do
    // "12a", empty text and numbers beyond 64 bits. Callers cannot tell these from a real "0".
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

} // namespace xlsx
