#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// A number format code parsed into its sections ("positive;negative;zero;text"), each a list of
// tokens: digit placeholders, literals, date and time parts and so on.
struct FormatToken {
    enum class Kind {
        Literal,
        Digit, // '0', '#' or '?' in `text`
        Point,
        Comma,
        Percent,
        Exponent, // `text` is "+" or "-"
        Slash,
        TextAt,
        General,
        Year,
        Month,
        Day,
        Hour,
        Minute,
        Second,
        SubSecond, // `count` decimals of a second
        AmPm,      // `text` is the marker as written ("AM/PM", "A/P", "上午/下午")
        ElapsedHour,
        ElapsedMinute,
        ElapsedSecond,
    };
    Kind kind = Kind::Literal;
    std::string text;
    int count = 1;
};

struct FormatSection {
    std::vector<FormatToken> tokens;
    bool hasCondition = false;
    std::string conditionOperator; // "<", "<=", ">", ">=", "=", "<>"
    double conditionValue = 0;
    bool isDate = false;
    bool isText = false;  // holds '@'
    bool chinese = false; // a Chinese locale tag ([$-804] and its relatives)
};

struct NumberFormat {
    std::vector<FormatSection> sections;
    bool isDate() const;
};

NumberFormat parseNumberFormat(std::string_view code);

// The text a spreadsheet program shows for a number under this format.
std::string formatNumber(const NumberFormat& format, double value, bool date1904);
std::string formatNumber(std::string_view code, double value, bool date1904);
// The text shown for a text value: the format's text section applied, or the text itself.
std::string formatText(const NumberFormat& format, std::string_view text);
// The General format: up to 15 significant digits, scientific notation for very large and very
// small magnitudes.
std::string formatGeneral(double value);

// Decimal rounding of a number as spreadsheet programs do it: the value is first taken to 15
// significant digits, then rounded half away from zero at `decimals` places. Returns the
// integer digits (without leading zeros, "" for zero) and exactly `decimals` fraction digits.
void roundDecimal(double magnitude, int decimals, std::string& integerDigits,
                  std::string& fractionDigits);

} // namespace xlsx
