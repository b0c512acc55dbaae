/*
 * Turns a format code into sections of tokens in two passes. parseNumberFormat cuts the code at
 * semicolons outside quotes and brackets and hands each piece to parseSection, which reads it left
 * to right and sends bracketed elements to readBracket. The letter "m" is first recorded as Month;
 * once the whole section is read and holds a date token, finishDateSection settles which months
 * are minutes and turns number placeholders into plain text. Malformed pieces raise no error here:
 * an unclosed quote or bracket runs to the end of its section.
 */
#include "xlsx/NumberFormat.h"

#include "xlsx/CaseFold.h"

#include <charconv>
#include <cstdlib>

namespace xlsx {
namespace {

using Kind = FormatToken::Kind;

// Needs pos <= text.size(); a larger pos would wrap the unsigned subtraction and let the length
// test pass.
bool startsWithIgnoringCase(std::string_view text, size_t pos, std::string_view word) {
    return text.size() - pos >= word.size() &&
           asciiEqualsIgnoringCase(text.substr(pos, word.size()), word);
}

// Takes the length from the lead byte alone, so 0xE5 gives 3. A stray continuation byte counts as
// 1 and a sequence cut off by the end is clamped, so the result stays at least 1 and the caller
// moves forward. pos must be inside the text.
size_t utf8Length(std::string_view text, size_t pos) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    size_t n = b < 0x80             ? 1
               : (b & 0xE0) == 0xC0 ? 2
               : (b & 0xF0) == 0xE0 ? 3
               : (b & 0xF8) == 0xF0 ? 4
                                    : 1;
    return std::min(n, text.size() - pos);
}

// Extends the previous token when it is a literal too, so text built from several escapes and
// characters ends up as one token.
void addLiteral(FormatSection& section, std::string_view text) {
    if (!section.tokens.empty() && section.tokens.back().kind == Kind::Literal)
        section.tokens.back().text.append(text);
    else
        section.tokens.push_back({Kind::Literal, std::string(text), 1});
}

bool isChineseLocale(std::string_view locale) {
    // The locale part of "[$¥-804]": a hexadecimal language id, possibly with calendar bits.
    if (locale.find("zh") != std::string_view::npos)
        return true;
    // The mask drops the bits above the language id: "1000804" reads as 0x1000804 and becomes
    // 0x0804. Text that is not hexadecimal reads as 0 and matches nothing.
    unsigned long id = std::strtoul(std::string(locale).c_str(), nullptr, 16) & 0xFFFF;
    return id == 0x0804 || id == 0x0404 || id == 0x0C04 || id == 0x1004 || id == 0x1404;
}

// Reads a "[...]" element; `content` excludes the brackets.
void readBracket(FormatSection& section, std::string_view content) {
    // Without this return an empty string would pass the all-"h" test below and add an ElapsedHour
    // of count 0.
    if (content.empty())
        return;
    if (content[0] == '$') {
        // The first dash separates the currency text from the locale. "$¥-804" adds "¥" and tests
        // "804"; "$-804" has an empty currency part and just sets the locale flag.
        const size_t dash = content.find('-');
        addLiteral(section, content.substr(1, dash == std::string_view::npos ? content.size() - 1
                                                                             : dash - 1));
        if (dash != std::string_view::npos && isChineseLocale(content.substr(dash + 1)))
            section.chinese = true;
        return;
    }
    if (content[0] == '<' || content[0] == '>' || content[0] == '=') {
        size_t opLength = 1;
        // Two-character operators are recognised before the number is read, so ">=100" gives ">="
        // and 100 instead of ">" and an unreadable "=100".
        if (content.size() > 1 && (content[1] == '=' || (content[0] == '<' && content[1] == '>')))
            opLength = 2;
        double bound = 0;
        const std::string_view number = content.substr(opLength);
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), bound);
        // When no number can be read, as in "> 5" with its space, the section stays unconditional
        // and the bracket adds no token.
        if (ec == std::errc()) {
            section.hasCondition = true;
            section.conditionOperator = std::string(content.substr(0, opLength));
            section.conditionValue = bound;
        }
        return;
    }
    // A run of one repeated letter is an elapsed unit and its length is the count: "hh" gives
    // ElapsedHour with count 2. Mixed content such as "hm" matches none of the three tests.
    const std::string lower = asciiLower(content);
    if (lower.find_first_not_of('h') == std::string::npos) {
        section.tokens.push_back({Kind::ElapsedHour, {}, static_cast<int>(lower.size())});
    } else if (lower.find_first_not_of('m') == std::string::npos) {
        section.tokens.push_back({Kind::ElapsedMinute, {}, static_cast<int>(lower.size())});
    } else if (lower.find_first_not_of('s') == std::string::npos) {
        section.tokens.push_back({Kind::ElapsedSecond, {}, static_cast<int>(lower.size())});
    }
    // Colours ("[Red]", "[Color10]") and numeral systems ("[DBNum1]") change no character.
}

// SubSecond is absent because those tokens are created in finishDateSection, after this test has
// been used on a section.
bool isDateKind(Kind k) {
    switch (k) {
    case Kind::Year:
    case Kind::Month:
    case Kind::Day:
    case Kind::Hour:
    case Kind::Minute:
    case Kind::Second:
    case Kind::AmPm:
    case Kind::ElapsedHour:
    case Kind::ElapsedMinute:
    case Kind::ElapsedSecond:
        return true;
    default:
        return false;
    }
}

// In a date section: "m" next to hours or seconds means minutes; ".0" after seconds is a
// fraction of a second; digits, points, commas and slashes are plain characters.
void finishDateSection(FormatSection& section) {
    std::vector<FormatToken>& t = section.tokens;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Kind::Month)
            continue;
        bool minute = false;
        // The nearest date token on the left is tried first, then the nearest on the right;
        // literals and separators are skipped. In "yyyy-mm-dd hh:mm" the first "mm" sits between
        // Year and Day and stays a month, while the second follows Hour and becomes minutes. In
        // "mm:ss" the right-hand search decides.
        for (size_t j = i; j-- > 0;) {
            if (!isDateKind(t[j].kind))
                continue;
            minute = t[j].kind == Kind::Hour || t[j].kind == Kind::ElapsedHour;
            break;
        }
        for (size_t j = i + 1; !minute && j < t.size(); ++j) {
            if (!isDateKind(t[j].kind))
                continue;
            minute = t[j].kind == Kind::Second || t[j].kind == Kind::ElapsedSecond;
            break;
        }
        if (minute)
            t[i].kind = Kind::Minute;
    }
    std::vector<FormatToken> out;
    for (size_t i = 0; i < t.size(); ++i) {
        // Looks at the output built so far, so the point must directly follow the seconds token.
        const bool afterSeconds = !out.empty() && (out.back().kind == Kind::Second ||
                                                   out.back().kind == Kind::ElapsedSecond);
        if (t[i].kind == Kind::Point && afterSeconds && i + 1 < t.size() &&
            t[i + 1].kind == Kind::Digit && t[i + 1].text == "0") {
            int digits = 0;
            // Consumes the whole run of zeros and leaves i on the last one, which the loop's own
            // increment then passes. "ss.000" gives a count of 3; longer runs are swallowed as
            // well but capped at 3.
            while (i + 1 < t.size() && t[i + 1].kind == Kind::Digit && t[i + 1].text == "0") {
                ++digits;
                ++i;
            }
            out.push_back({Kind::SubSecond, {}, std::min(digits, 3)});
            continue;
        }
        // These kinds carry number meaning that a date does not use. The slash of "d/m" becomes
        // the literal "/", joined to a literal before it if there is one.
        switch (t[i].kind) {
        case Kind::Digit:
        case Kind::Slash:
        case Kind::Comma:
        case Kind::Point:
        case Kind::Percent: {
            const std::string text = t[i].kind == Kind::Digit   ? t[i].text
                                     : t[i].kind == Kind::Slash ? "/"
                                     : t[i].kind == Kind::Comma ? ","
                                     : t[i].kind == Kind::Point ? "."
                                                                : "%";
            if (!out.empty() && out.back().kind == Kind::Literal)
                out.back().text += text;
            else
                out.push_back({Kind::Literal, text, 1});
            break;
        }
        default:
            out.push_back(t[i]);
        }
    }
    t = std::move(out);
}

// The order of the tests matters: whole words and two-character forms come before the single
// letters they contain. Each branch must advance i, or the loop would not end.
FormatSection parseSection(std::string_view code) {
    FormatSection section;
    size_t i = 0;
    // Consumes a run of one letter in either case and returns its length. The argument must be
    // lower case, since subtracting 32 yields the ASCII capital.
    auto run = [&](char letter) {
        int n = 0;
        while (i < code.size() && (code[i] == letter || code[i] == letter - 32)) {
            ++n;
            ++i;
        }
        return n;
    };
    while (i < code.size()) {
        const char c = code[i];
        if (c == '"') {
            const size_t close = code.find('"', i + 1);
            // An unclosed quote takes the rest of the section. i then becomes code.size() + 1,
            // which the loop condition accepts as the end.
            const size_t end = close == std::string_view::npos ? code.size() : close;
            addLiteral(section, code.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '\\') {
            if (i + 1 < code.size()) {
                // Takes the whole UTF-8 character, so an escaped multi-byte character is not
                // split. A backslash at the very end adds nothing.
                const size_t n = utf8Length(code, i + 1);
                addLiteral(section, code.substr(i + 1, n));
                i += 1 + n;
            } else {
                ++i;
            }
        } else if (c == '_') {
            // Space as wide as the next character.
            addLiteral(section, " ");
            // The measured character is skipped as well: "_)" yields one space and no ")".
            i += i + 1 < code.size() ? 1 + utf8Length(code, i + 1) : 1;
        } else if (c == '*') {
            // Repeat-to-fill has no width to fill here.
            i += i + 1 < code.size() ? 1 + utf8Length(code, i + 1) : 1;
        } else if (c == '[') {
            const size_t close = code.find(']', i + 1);
            const size_t end = close == std::string_view::npos ? code.size() : close;
            readBracket(section, code.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (startsWithIgnoringCase(code, i, "General")) {
            // Tested before the single letters, since otherwise "G" would be a literal and the "e"
            // after it a Year, making the section a date.
            section.tokens.push_back({Kind::General, {}, 1});
            i += 7;
        } else if ((c == 'E' || c == 'e') && i + 1 < code.size() &&
                   (code[i + 1] == '+' || code[i + 1] == '-')) {
            // A sign must follow, which keeps "0.00E+00" apart from a lone "e", read further down
            // as a year.
            section.tokens.push_back({Kind::Exponent, std::string(1, code[i + 1]), 1});
            i += 2;
        } else if (c == '0' || c == '#' || c == '?') {
            section.tokens.push_back({Kind::Digit, std::string(1, c), 1});
            ++i;
        } else if (c == '.') {
            section.tokens.push_back({Kind::Point, {}, 1});
            ++i;
        } else if (c == ',') {
            section.tokens.push_back({Kind::Comma, {}, 1});
            ++i;
        } else if (c == '%') {
            section.tokens.push_back({Kind::Percent, {}, 1});
            ++i;
        } else if (c == '/') {
            section.tokens.push_back({Kind::Slash, {}, 1});
            ++i;
        } else if (c == '@') {
            section.tokens.push_back({Kind::TextAt, {}, 1});
            section.isText = true;
            ++i;
        } else if (startsWithIgnoringCase(code, i, "AM/PM")) {
            // Must precede the "m" test, which would otherwise read the letter M as a month. The
            // text is stored in capitals however it was typed, whereas "a/p" keeps its case.
            section.tokens.push_back({Kind::AmPm, "AM/PM", 1});
            i += 5;
        } else if (startsWithIgnoringCase(code, i, "A/P")) {
            section.tokens.push_back({Kind::AmPm, std::string(code.substr(i, 3)), 1});
            i += 3;
        } else if (code.substr(i, 13) == "上午/下午") {
            // The marker is four three-byte characters and a slash, hence 13 bytes.
            section.tokens.push_back({Kind::AmPm, "上午/下午", 1});
            i += 13;
        } else if (c == 'y' || c == 'Y') {
            section.tokens.push_back({Kind::Year, {}, run('y')});
        } else if (c == 'e') {
            // A lone "e" equals a four-letter year. A capital "E" without a sign falls through to
            // the literals.
            section.tokens.push_back({Kind::Year, {}, 4});
            ++i;
        } else if (c == 'm' || c == 'M') {
            section.tokens.push_back({Kind::Month, {}, run('m')});
        } else if (c == 'd' || c == 'D') {
            section.tokens.push_back({Kind::Day, {}, run('d')});
        } else if (c == 'h' || c == 'H') {
            section.tokens.push_back({Kind::Hour, {}, run('h')});
        } else if (c == 's' || c == 'S') {
            section.tokens.push_back({Kind::Second, {}, run('s')});
        } else {
            const size_t n = utf8Length(code, i);
            addLiteral(section, code.substr(i, n));
            i += n;
        }
    }
    // Has to wait for the complete token list, because the meaning of "m" depends on tokens to its
    // right.
    for (const FormatToken& token : section.tokens)
        if (isDateKind(token.kind))
            section.isDate = true;
    if (section.isDate)
        finishDateSection(section);
    return section;
}

} // namespace

NumberFormat parseNumberFormat(std::string_view code) {
    NumberFormat format;
    size_t start = 0;
    bool quoted = false;
    bool bracket = false;
    // Runs one step past the last character so that the section still open is closed there. An
    // empty code gives one empty section, and "0;" gives two.
    for (size_t i = 0; i <= code.size(); ++i) {
        if (i < code.size()) {
            const char c = code[i];
            // Skips the escaped character, so "\;" does not split. Inside quotes a backslash is
            // ordinary text, just as parseSection treats it.
            if (c == '\\' && !quoted && !bracket) {
                ++i;
                continue;
            }
            if (c == '"' && !bracket)
                quoted = !quoted;
            else if (c == '[' && !quoted)
                bracket = true;
            else if (c == ']' && !quoted)
                bracket = false;
            if (c != ';' || quoted || bracket)
                continue;
        }
        format.sections.push_back(parseSection(code.substr(start, i - start)));
        start = i + 1;
    }
    return format;
}

// The first section decides for the whole format: "0;yyyy" is not a date format.
bool NumberFormat::isDate() const {
    return !sections.empty() && sections.front().isDate;
}

} // namespace xlsx
