/*
 * Checks how cell values become displayed text. Numbers and dates go through formatNumber with a
 * format code, a value and a flag for the 1904 date system, compared first with a tab-separated
 * table and then with a hand-written list. Text goes through parseNumberFormat and then
 * formatText, and built-in ids are turned into codes before use. The last test goes the other way,
 * from ISO date strings to serial day numbers.
 */
#include "xlsx/DateFormat.h"
#include "xlsx/NumberFormat.h"
#include "xlsx/Styles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// What LibreOffice shows for the same value under the same code (see make-number-formats.py
// for how the table was made and what it leaves out).
TEST(WorkbookNumberFormat, AgreesWithLibreOfficeOnTheGoldenTable) {
    std::ifstream in(ZT_FIXTURES_DIR "/workbook/number-formats.tsv");
    ASSERT_TRUE(in);
    std::string line;
    std::getline(in, line); // header
    int rows = 0;
    while (std::getline(in, line)) {
        // A row with no tab at all leaves a at npos, so a + 1 wraps to 0 and the second search
        // fails too; the one check on b covers both tabs.
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        const std::string code = line.substr(0, a);
        const double value = std::strtod(line.substr(a + 1, b - a - 1).c_str(), nullptr);
        EXPECT_EQ(xlsx::formatNumber(code, value, false), line.substr(b + 1))
            << code << " with " << value;
        ++rows;
    }
    // Keeps a truncated or empty table from passing with hardly anything compared.
    EXPECT_GT(rows, 500);
}

struct Case {
    const char* code;
    double value;
    const char* shown;
    bool date1904 = false;
};

TEST(WorkbookNumberFormat, SpreadsheetRulesBeyondTheTable) {
    // The two date systems lie 1462 days apart, so 2024-01-01 is 45292 in one and 43830 in the
    // other. A comma after the digits divides by a thousand: 1234567 becomes 1234.567 and shows as
    // 1,234.6K.
    const Case cases[] = {
        // The 1900 leap-year rule: day 60 is the 29th of February 1900.
        {"yyyy-mm-dd", 59, "1900-02-28"},
        {"yyyy-mm-dd", 60, "1900-02-29"},
        {"yyyy-mm-dd", 61, "1900-03-01"},
        {"yyyy-mm-dd", 1, "1900-01-01"},
        {"dddd", 1, "Sunday"},
        {"dddd", 61, "Thursday"},
        {"yyyy-mm-dd", 0, "1904-01-01", true},
        {"yyyy-mm-dd", 43830, "2024-01-01", true},
        {"yyyy-mm-dd", 45292, "2024-01-01"},
        // Times round to the second shown.
        {"h:mm:ss", 0.99999999, "0:00:00"},
        {"h:mm:ss.0", 0.5 + 0.27 / 86400, "12:00:00.3"},
        {"[h]:mm", 1.5, "36:00"},
        // Chinese-locale built-in codes and markers.
        {"上午/下午h\"时\"mm\"分\"", 0.75, "下午6时00分"},
        {"[$-804]dddd", 45292, "星期一"},
        {"[$-804]mmm", 45292, "1月"},
        // Sections, conditions, colours, literals, scaling.
        {"0.00;[Red](0.00);\"-\"", -2.5, "(2.50)"},
        {"0.00;[Red](0.00);\"-\"", 0, "-"},
        {"[<1]0.000;0.0", 0.25, "0.250"},
        {"#,##0.0,\"K\"", 1234567, "1,234.6K"},
        {"0.0%", 0.1234, "12.3%"},
        {"\"¥\"#,##0.00", 1234.5, "¥1,234.50"},
        {"0;;", -3, ""},
        {"#.##", 1, "1."},
        {"00.00E+00", 12345, "12.35E+03"},
        {"General", 0.1 + 0.2, "0.3"},
        {"General", 1e20, "1E+20"},
        {"General", -1234.5, "-1234.5"},
        {"0.00", -0.001, "0.00"},
        {"0.00", 2.675, "2.68"},
        {"@", 12.5, "12.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlsx::formatNumber(c.code, c.value, c.date1904), c.shown)
            << c.code << " with " << c.value;
}

TEST(WorkbookNumberFormat, TextSectionsApplyToText) {
    EXPECT_EQ(xlsx::formatText(xlsx::parseNumberFormat("\"Name: \"@"), "Ada"), "Name: Ada");
    // The fourth section is the one for text; the first three serve numbers. A code without a text
    // section, as in the next check, lets the text through unchanged.
    EXPECT_EQ(xlsx::formatText(xlsx::parseNumberFormat("0;-0;0;\"<\"@\">\""), "x"), "<x>");
    EXPECT_EQ(xlsx::formatText(xlsx::parseNumberFormat("0.00"), "plain"), "plain");
}

TEST(WorkbookNumberFormat, BuiltInIdsIncludeTheChineseOnes) {
    EXPECT_EQ(xlsx::builtinFormatCode(31), "yyyy\"年\"m\"月\"d\"日\"");
    EXPECT_EQ(xlsx::builtinFormatCode(58), "m\"月\"d\"日\"");
    EXPECT_EQ(xlsx::formatNumber(xlsx::builtinFormatCode(14), 45292, false), "2024/1/1");
    EXPECT_EQ(xlsx::formatNumber(xlsx::builtinFormatCode(31), 45292, false), "2024年1月1日");
    // 30.0 / 1440 is thirty minutes as a fraction of a day, so the value is 12:30 in the
    // afternoon.
    EXPECT_EQ(xlsx::formatNumber(xlsx::builtinFormatCode(35), 0.5 + 30.0 / 1440, false),
              "下午12时30分00秒");
    EXPECT_EQ(xlsx::formatNumber(xlsx::builtinFormatCode(10), 0.5, false), "50.00%");
    // An id with no built-in code gives an empty string, not an error.
    EXPECT_EQ(xlsx::builtinFormatCode(200), "");
}

TEST(WorkbookNumberFormat, IsoDatesOfDateCells) {
    // Noon adds half a day, and 45292.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(xlsx::parseIsoDateTime("2024-01-01T12:00:00", false), 45292.5);
    EXPECT_EQ(xlsx::parseIsoDateTime("1900-02-28", false), 59);
    EXPECT_FALSE(xlsx::parseIsoDateTime("yesterday", false));
}

} // namespace
