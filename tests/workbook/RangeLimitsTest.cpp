/*
 * Tests two helpers for operations that add a sheet: limits, which turns a typed range into cell
 * positions or refuses it, and uniqueSheet, which picks a name the workbook doesn't use yet. The
 * range cases compare plain strings, since check turns both an accepted range and a refusal into
 * text. The name cases each build a real workbook with the given sheets and ask it for a free
 * name.
 */
#include "Failure.h"
#include "NewSheetOperations.h"
#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace wbtest;

namespace {

// The two refusals are kept apart: this one is for text that isn't in the A1:B10 form, the next
// for ranges that have the form but break a limit.
const char* const kFormat = "数据范围使用 A1:B10 格式，第一行是列名。";
const char* const kRectangle = "请选择包含表头和数据的有效矩形范围，最多 64 列、10,000 行。";

// The range as "c1 r1 c2 r2", or the message it fails with.
std::string check(const std::string& range) {
    // Only Failure becomes text; an exception of another type escapes and fails the test.
    try {
        const xlsx::CellRange r = limits(range);
        return std::to_string(r.first.column) + " " + std::to_string(r.first.row) + " " +
               std::to_string(r.last.column) + " " + std::to_string(r.last.row);
    } catch (const Failure& failure) {
        return failure.what();
    }
}

TEST(RangeLimits, AcceptsTheA1FormAndRefusesEverythingElse) {
    // BL is column 2 * 26 + 12 = 64, so A1:BL10000 just fits. B2:BM10001 runs from column 2 to 65
    // and row 2 to 10001, again 64 by 10,000, which shows that the size counts and not the last
    // position. The fields are std::string so that the final case can carry a zero byte.
    const struct {
        std::string range, expected;
    } cases[] = {
        {"A1:B10", "1 1 2 10"},
        {"a1:b10", "1 1 2 10"},
        {"  $A$1:$B$10 \t", "1 1 2 10"},
        {"\u3000A1:B10\u3000", "1 1 2 10"}, // ideographic spaces around
        {"A$1:$B10", "1 1 2 10"},
        {"C5:D6", "3 5 4 6"},
        // Exactly 10,000 rows and 64 columns.
        {"A1:BL10000", "1 1 64 10000"},
        {"B2:BM10001", "2 2 65 10001"},
        // The last cell of the sheet.
        {"XFC1048575:XFD1048576", "16383 1048575 16384 1048576"},
        // More than 10,000 rows or 64 columns, one row or column, corners reversed.
        {"A1:B10001", kRectangle},
        {"A1:BM2", kRectangle},
        {"A1:A10", kRectangle},
        {"A1:B1", kRectangle},
        {"B10:A1", kRectangle},
        {"A10:B1", kRectangle},
        {"B1:A10", kRectangle},
        // The pattern allows what no sheet has.
        {"ZZZ1:ZZZ2", kRectangle},
        {"XFD1:XFE2", kRectangle},
        {"A1048576:B1048577", kRectangle},
        {"A1:B9999999", kRectangle},
        // Not the pattern.
        {"", kFormat},
        {"A1", kFormat},
        {"A1:", kFormat},
        {":B2", kFormat},
        {"A1B2", kFormat},
        {"A1:B2:C3", kFormat},
        {"A0:B2", kFormat},
        {"A01:B2", kFormat},
        {"AAAA1:B2", kFormat},
        {"A1:B10000000", kFormat},
        {"A1 :B2", kFormat},
        {"$$A1:B2", kFormat},
        {"A$$1:B2", kFormat},
        {"1A:2B", kFormat},
        {"Sheet1!A1:B2", kFormat},
        {"A1-B2", kFormat},
        {"Ａ1:B2", kFormat}, // a full-width letter
        {"A1:B2\n:C3", kFormat},
        {std::string("A1:B2\0", 6), kFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c.range), c.expected) << c.range;
}

class UniqueSheet : public ::testing::Test {
protected:
    // The member hides the system call of the same name, hence ::open below. Each call rewrites
    // the same file, and the sheets get names but no rows.
    std::unique_ptr<xlsx::Workbook> open(const std::vector<std::string>& names) {
        Book book;
        for (const std::string& name : names)
            book.sheets.push_back({name});
        const std::string path = dir.file("names.xlsx");
        writeFile(path, makeBook(book));
        return xlsx::Workbook::open(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    TempDir dir;
};

TEST_F(UniqueSheet, TakesTheFirstFreeNumberLetterCaseIgnored) {
    // The bare name wins whenever it is free, even if the one with 2 is taken. Otherwise counting
    // starts at 2 and stops at the first gap: with 透视, 透视2 and 透视4 present the answer is 透视3. The
    // order of the sheets makes no difference.
    const struct {
        std::vector<std::string> sheets;
        std::string base, expected;
    } cases[] = {
        {{"Data"}, "图表", "图表"},
        {{"Data", "图表"}, "图表", "图表2"},
        {{"图表", "Data", "图表2"}, "图表", "图表3"},
        {{"图表2", "Data"}, "图表", "图表"},
        {{"透视", "透视2", "透视4"}, "透视", "透视3"},
        {{"CHART"}, "Chart", "Chart2"},
        {{"chart", "CHART2"}, "Chart", "Chart3"},
    };
    for (const auto& c : cases) {
        const auto workbook = open(c.sheets);
        EXPECT_EQ(uniqueSheet(*workbook, c.base), c.expected) << c.sheets.size();
    }
}

} // namespace
