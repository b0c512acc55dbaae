#include "xlsx/NumberFormat.h"

#include "xlsx/DateFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace xlsx {
namespace {

using Kind = FormatToken::Kind;

// The value's 15 significant digits and its decimal exponent (value = 0.d1d2… × 10^(exponent+1)).
void significantDigits(double magnitude, std::string& digits, int& exponent) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);
    digits.clear();
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p);
    exponent = std::atoi(p + 1);
}

std::string trimZeros(std::string digits) {
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    return digits;
}

std::string exponentText(int exponent) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return buffer;
}

bool conditionHolds(const FormatSection& s, double v) {
    const std::string& op = s.conditionOperator;
    const double b = s.conditionValue;
    if (op == "<")
        return v < b;
    if (op == "<=")
        return v <= b;
    if (op == ">")
        return v > b;
    if (op == ">=")
        return v >= b;
    if (op == "=")
        return v == b;
    if (op == "<>")
        return v != b;
    return false;
}

// A section chosen for negatives by a condition shows the magnitude; others keep the sign.
bool conditionMeansNegative(const FormatSection& s) {
    return (s.conditionOperator == "<" && s.conditionValue <= 0) ||
           (s.conditionOperator == "<=" && s.conditionValue < 0);
}

// Renders the integer placeholders of `tokens[begin, end)` with `digits` (no leading zeros) into
// `out`: each placeholder takes one digit from the right; digits beyond the placeholders go in
// front of the first; '0' shows a zero, '?' a space and '#' nothing where no digit is left.
void renderInteger(const std::vector<FormatToken>& tokens, size_t begin, size_t end,
                   const std::string& digits, bool grouping, std::string& out) {
    std::vector<std::string> pieces;
    size_t used = 0;
    size_t placeholdersLeft = 0;
    for (size_t i = begin; i < end; ++i)
        if (tokens[i].kind == Kind::Digit)
            ++placeholdersLeft;
    int shownDigits = 0;
    auto emitDigit = [&](char d, std::string& piece) {
        if (grouping && shownDigits > 0 && shownDigits % 3 == 0)
            piece.insert(piece.begin(), ',');
        piece.insert(piece.begin(), d);
        ++shownDigits;
    };
    for (size_t i = end; i-- > begin;) {
        const FormatToken& t = tokens[i];
        std::string piece;
        if (t.kind == Kind::Digit) {
            --placeholdersLeft;
            if (used < digits.size()) {
                emitDigit(digits[digits.size() - 1 - used], piece);
                ++used;
                if (placeholdersLeft == 0)
                    while (used < digits.size()) {
                        emitDigit(digits[digits.size() - 1 - used], piece);
                        ++used;
                    }
            } else if (t.text == "0") {
                emitDigit('0', piece);
            } else if (t.text == "?") {
                piece = " ";
            }
        } else if (t.kind == Kind::Literal) {
            piece = t.text;
        }
        pieces.push_back(std::move(piece));
    }
    for (size_t i = pieces.size(); i-- > 0;)
        out += pieces[i];
}

// Fraction digits: '0' always shows its digit, '#' and '?' only up to the last non-zero digit
// ('?' shows a space after it).
void renderFraction(const std::vector<FormatToken>& tokens, size_t begin, size_t end,
                    const std::string& digits, std::string& out) {
    size_t last = digits.find_last_not_of('0');
    const size_t significant = last == std::string::npos ? 0 : last + 1;
    size_t index = 0;
    for (size_t i = begin; i < end; ++i) {
        const FormatToken& t = tokens[i];
        if (t.kind == Kind::Digit) {
            if (index < significant || t.text == "0")
                out.push_back(index < digits.size() ? digits[index] : '0');
            else if (t.text == "?")
                out.push_back(' ');
            ++index;
        } else if (t.kind == Kind::Literal) {
            out += t.text;
        }
    }
}

void bestFraction(double value, int maxDenominator, long long& numerator, long long& denominator) {
    numerator = 0;
    denominator = 1;
    double bestError = value;
    for (long long d = 1; d <= maxDenominator; ++d) {
        const long long n = std::llround(value * static_cast<double>(d));
        const double error = std::fabs(value - static_cast<double>(n) / static_cast<double>(d));
        if (error < bestError - 1e-12) {
            bestError = error;
            numerator = n;
            denominator = d;
        }
    }
}

std::string padLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "# ?/?", "# ??/??", "?/8": an optional whole part, then numerator / denominator.
std::string renderFractionSection(const FormatSection& s, double magnitude, size_t slash,
                                  bool& zero) {
    const std::vector<FormatToken>& t = s.tokens;
    // The numerator's placeholders are the run of digits right before the slash.
    size_t numeratorStart = slash;
    while (numeratorStart > 0 && t[numeratorStart - 1].kind == Kind::Digit)
        --numeratorStart;
    bool hasWhole = false;
    for (size_t i = 0; i < numeratorStart; ++i)
        if (t[i].kind == Kind::Digit)
            hasWhole = true;
    // The denominator: placeholders ("??"), or digits that fix it ("?/8", "?/100"); the
    // tokenizer reads "1" as a literal and "0" as a placeholder, so both are collected here.
    size_t denominatorEnd = slash + 1;
    std::string fixed;
    int denominatorPlaceholders = 0;
    std::string tail; // literal text after the fixed digits, in the same token
    while (denominatorEnd < t.size() && tail.empty()) {
        const FormatToken& d = t[denominatorEnd];
        if (d.kind == Kind::Digit && fixed.empty()) {
            ++denominatorPlaceholders;
        } else if (d.kind == Kind::Digit && d.text == "0") {
            fixed += '0';
        } else if (d.kind == Kind::Literal && denominatorPlaceholders == 0 && !d.text.empty() &&
                   d.text[0] >= '0' && d.text[0] <= '9') {
            size_t n = 0;
            while (n < d.text.size() && d.text[n] >= '0' && d.text[n] <= '9')
                ++n;
            fixed += d.text.substr(0, n);
            tail = d.text.substr(n);
        } else {
            break;
        }
        ++denominatorEnd;
    }
    const int numeratorWidth = static_cast<int>(slash - numeratorStart);
    const double whole = hasWhole ? std::floor(magnitude) : 0;
    const double rest = magnitude - whole;
    long long numerator = 0;
    long long denominator = 1;
    if (!fixed.empty() && std::atoll(fixed.c_str()) > 0) {
        denominator = std::atoll(fixed.c_str());
        if (rest * static_cast<double>(denominator) > 1e15)
            return formatGeneral(magnitude);
        numerator = std::llround(rest * static_cast<double>(denominator));
        denominatorPlaceholders = 0;
    } else {
        int maxDenominator = 1;
        for (int i = 0; i < std::min(denominatorPlaceholders, 4); ++i)
            maxDenominator *= 10;
        bestFraction(rest, std::max(maxDenominator - 1, 1), numerator, denominator);
    }
    std::string wholeDigits;
    std::string unused;
    roundDecimal(whole, 0, wholeDigits, unused);
    if (hasWhole && numerator == denominator && denominator > 0) {
        roundDecimal(whole + 1, 0, wholeDigits, unused);
        numerator = 0;
    }
    zero = wholeDigits.empty() && numerator == 0;
    std::string out;
    if (hasWhole) {
        // Everything before the numerator: the whole number's placeholders and the literals.
        renderInteger(t, 0, numeratorStart,
                      wholeDigits.empty() && numerator == 0 ? "0" : wholeDigits, false, out);
    }
    const size_t fractionWidth =
        static_cast<size_t>(numeratorWidth) + 1 +
        std::max<size_t>(fixed.empty() ? denominatorPlaceholders : fixed.size(), 1);
    if (hasWhole && numerator == 0) {
        out += std::string(fractionWidth, ' ');
    } else {
        out += padLeft(std::to_string(numerator), static_cast<size_t>(numeratorWidth));
        out += '/';
        out += fixed.empty() ? padRight(std::to_string(denominator),
                                        static_cast<size_t>(denominatorPlaceholders))
                             : std::to_string(denominator);
    }
    out += tail;
    for (size_t i = denominatorEnd; i < t.size(); ++i)
        if (t[i].kind == Kind::Literal)
            out += t[i].text;
    return out;
}

// Renders a number section for a magnitude; `zero` tells whether every digit shown is zero (a
// negative value then shows no minus sign).
std::string renderNumberSection(const FormatSection& s, double magnitude, bool& zero) {
    const std::vector<FormatToken>& t = s.tokens;
    bool hasDigits = false;
    for (const FormatToken& token : t)
        if (token.kind == Kind::Digit)
            hasDigits = true;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Kind::Slash && hasDigits && i > 0 && t[i - 1].kind == Kind::Digit)
            return renderFractionSection(s, magnitude, i, zero);
    }

    // Layout: where the point and the exponent stand, which commas group and which scale.
    size_t point = t.size();
    size_t exponent = t.size();
    int percents = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Kind::Point && point == t.size() && exponent == t.size())
            point = i;
        else if (t[i].kind == Kind::Exponent && exponent == t.size())
            exponent = i;
        else if (t[i].kind == Kind::Percent)
            ++percents;
    }
    const size_t integerEnd = std::min(point, exponent);
    size_t lastIntegerDigit = t.size();
    size_t firstIntegerDigit = t.size();
    for (size_t i = 0; i < integerEnd; ++i)
        if (t[i].kind == Kind::Digit) {
            lastIntegerDigit = i;
            if (firstIntegerDigit == t.size())
                firstIntegerDigit = i;
        }
    bool grouping = false;
    int scale = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Kind::Comma)
            continue;
        const bool betweenDigits =
            firstIntegerDigit != t.size() && i > firstIntegerDigit && i < lastIntegerDigit;
        if (betweenDigits) {
            grouping = true;
        } else if (i < exponent) {
            // Commas right after the last digit placeholder divide by a thousand each.
            size_t j = i;
            while (j > 0 && t[j - 1].kind == Kind::Comma)
                --j;
            if (j > 0 && t[j - 1].kind == Kind::Digit)
                ++scale;
        }
    }
    int decimals = 0;
    for (size_t i = point; i < exponent && i < t.size(); ++i)
        if (t[i].kind == Kind::Digit)
            ++decimals;

    double value = magnitude * std::pow(100.0, percents) / std::pow(1000.0, scale);
    int exponentValue = 0;
    if (exponent < t.size() && value != 0) {
        int integerPlaceholders = 0;
        for (size_t i = 0; i < integerEnd; ++i)
            if (t[i].kind == Kind::Digit)
                ++integerPlaceholders;
        const int width = std::max(integerPlaceholders, 1);
        // "##0.0E+0" keeps the exponent a multiple of the integer width (engineering notation);
        // "0.00E+00" fills every integer placeholder.
        const bool engineering = width > 1 && t[firstIntegerDigit].text == "#";
        const int e = static_cast<int>(std::floor(std::log10(value)));
        exponentValue = engineering
                            ? static_cast<int>(std::floor(static_cast<double>(e) / width)) * width
                            : e - (width - 1);
        std::string i, f;
        roundDecimal(value / std::pow(10.0, exponentValue), decimals, i, f);
        // Rounding can carry the mantissa past its width.
        if (static_cast<int>(i.size()) > width)
            exponentValue += engineering ? width : 1;
        value /= std::pow(10.0, exponentValue);
    }

    std::string integerDigits;
    std::string fractionDigits;
    roundDecimal(value, decimals, integerDigits, fractionDigits);
    zero = integerDigits.empty() && fractionDigits.find_first_not_of('0') == std::string::npos;
    for (const FormatToken& token : t)
        if (token.kind == Kind::General)
            zero = magnitude == 0;

    std::string out;
    bool integerDone = false;
    bool fractionDone = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const FormatToken& token = t[i];
        if (i < integerEnd && (token.kind == Kind::Digit || token.kind == Kind::Literal) &&
            firstIntegerDigit != t.size() && i >= firstIntegerDigit && i <= lastIntegerDigit) {
            if (!integerDone) {
                renderInteger(t, firstIntegerDigit, lastIntegerDigit + 1, integerDigits, grouping,
                              out);
                integerDone = true;
            }
            continue;
        }
        if (!fractionDone && i > point && i < exponent && token.kind == Kind::Digit) {
            // The fraction digits run to the last placeholder before the exponent; literals
            // between them stay in place, those after them are ordinary text.
            size_t end = i;
            size_t lastDigit = i;
            while (end < exponent && (t[end].kind == Kind::Digit || t[end].kind == Kind::Literal)) {
                if (t[end].kind == Kind::Digit)
                    lastDigit = end;
                ++end;
            }
            renderFraction(t, i, lastDigit + 1, fractionDigits, out);
            fractionDone = true;
            i = lastDigit;
            continue;
        }
        switch (token.kind) {
        case Kind::Literal:
            out += token.text;
            break;
        case Kind::Point:
            out += '.';
            break;
        case Kind::Percent:
            out += '%';
            break;
        case Kind::General:
            out += formatGeneral(value);
            break;
        case Kind::Exponent: {
            int width = 0;
            size_t j = i + 1;
            while (j < t.size() && t[j].kind == Kind::Digit) {
                ++width;
                ++j;
            }
            out += 'E';
            if (exponentValue < 0)
                out += '-';
            else if (token.text == "+")
                out += '+';
            std::string digits = std::to_string(std::abs(exponentValue));
            if (static_cast<int>(digits.size()) < width)
                digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
            out += digits;
            i = j - 1;
            break;
        }
        case Kind::Digit:
            // A digit placeholder outside the integer run (rare): shows its own digit.
            if (token.text == "0")
                out += '0';
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

void roundDecimal(double magnitude, int decimals, std::string& integerDigits,
                  std::string& fractionDigits) {
    integerDigits.clear();
    fractionDigits.assign(static_cast<size_t>(decimals), '0');
    if (!(magnitude > 0) || !std::isfinite(magnitude))
        return;
    std::string digits;
    int exponent = 0;
    significantDigits(magnitude, digits, exponent);
    // Digits that stay: those up to `decimals` places after the point.
    const long keep = static_cast<long>(exponent) + 1 + decimals;
    if (keep < 0)
        return;
    if (keep < static_cast<long>(digits.size())) {
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            long i = keep - 1;
            for (; i >= 0; --i) {
                if (digits[static_cast<size_t>(i)] == '9') {
                    digits[static_cast<size_t>(i)] = '0';
                } else {
                    ++digits[static_cast<size_t>(i)];
                    break;
                }
            }
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
    }
    // digits now hold d1 d2 … with d1 at 10^exponent.
    const long integerCount = exponent + 1;
    for (long i = 0; i < integerCount; ++i)
        integerDigits.push_back(
            i < static_cast<long>(digits.size()) ? digits[static_cast<size_t>(i)] : '0');
    for (int i = 0; i < decimals; ++i) {
        const long index = integerCount + i;
        fractionDigits[static_cast<size_t>(i)] =
            index >= 0 && index < static_cast<long>(digits.size())
                ? digits[static_cast<size_t>(index)]
                : '0';
    }
    const size_t firstNonZero = integerDigits.find_first_not_of('0');
    integerDigits = firstNonZero == std::string::npos ? "" : integerDigits.substr(firstNonZero);
}

std::string formatGeneral(double value) {
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? "0" : (std::isnan(value) ? "#NUM!" : "#NUM!");
    const double magnitude = std::fabs(value);
    std::string digits;
    int exponent = 0;
    significantDigits(magnitude, digits, exponent);
    const std::string sign = value < 0 ? "-" : "";
    if (exponent >= 16 || exponent < -9) {
        std::string mantissa = trimZeros(digits);
        std::string out = sign + mantissa.substr(0, 1);
        if (mantissa.size() > 1)
            out += "." + mantissa.substr(1);
        return out + exponentText(exponent);
    }
    if (exponent >= 15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", magnitude);
        return sign + buffer;
    }
    std::string integerDigits;
    std::string fractionDigits;
    roundDecimal(magnitude, 14 - exponent, integerDigits, fractionDigits);
    fractionDigits = trimZeros(fractionDigits);
    std::string out = sign + (integerDigits.empty() ? "0" : integerDigits);
    if (!fractionDigits.empty())
        out += "." + fractionDigits;
    return out;
}

std::string formatNumber(const NumberFormat& format, double value, bool date1904) {
    if (!std::isfinite(value))
        return "#NUM!";
    std::vector<const FormatSection*> numeric;
    for (const FormatSection& s : format.sections)
        if (numeric.size() < 3)
            numeric.push_back(&s);
    // A fourth section, or a lone text section, is for text only.
    if (format.sections.size() == 1 && format.sections[0].isText && !format.sections[0].isDate)
        return formatGeneral(value);
    if (numeric.empty())
        return formatGeneral(value);

    const FormatSection* section = numeric[0];
    bool showSign = true;
    if (numeric[0]->hasCondition || (numeric.size() > 1 && numeric[1]->hasCondition)) {
        // Conditional sections: the first whose condition holds, else the next plain one.
        if (numeric[0]->hasCondition && conditionHolds(*numeric[0], value))
            section = numeric[0];
        else if (numeric.size() < 2)
            return formatGeneral(value);
        else if (!numeric[1]->hasCondition || conditionHolds(*numeric[1], value))
            section = numeric[1];
        else if (numeric.size() > 2)
            section = numeric[2];
        else
            return std::string(10, '#');
        // A section chosen by a negative test, or the plain section after a failed test, shows
        // the magnitude.
        showSign = !(section->hasCondition && conditionMeansNegative(*section)) &&
                   !(section == numeric[1] && !section->hasCondition);
    } else if (numeric.size() >= 2 && value < 0) {
        section = numeric[1];
        showSign = false;
    } else if (numeric.size() >= 3 && value == 0) {
        section = numeric[2];
    }
    if (section->tokens.empty())
        return {};
    if (section->isDate)
        return formatDate(*section, value, date1904);
    bool zero = false;
    std::string body = renderNumberSection(*section, std::fabs(value), zero);
    if (value < 0 && showSign && !zero)
        body.insert(0, "-");
    return body;
}

std::string formatNumber(std::string_view code, double value, bool date1904) {
    return formatNumber(parseNumberFormat(code), value, date1904);
}

std::string formatText(const NumberFormat& format, std::string_view text) {
    const FormatSection* section = nullptr;
    if (format.sections.size() >= 4)
        section = &format.sections[3];
    else if (format.sections.size() == 1 && format.sections[0].isText)
        section = &format.sections[0];
    if (section == nullptr)
        return std::string(text);
    std::string out;
    for (const FormatToken& token : section->tokens) {
        if (token.kind == Kind::TextAt)
            out += text;
        else if (token.kind == Kind::Literal)
            out += token.text;
    }
    return out;
}

} // namespace xlsx
