/*
 * Checks that the "diff" request answers alike for a workbook whether openpyxl or LibreOffice
 * wrote it. The fixture has a Python script write a before and an after file, then converts both
 * with LibreOffice, so each test has four files in one temporary folder. One test compares each
 * version with its own converted copy and expects no difference; the other compares before with
 * after in four combinations of programs against a single expected list.
 */
#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

using namespace wbtest;

namespace {

// Two versions of one workbook as openpyxl writes them: inline strings, formulas without stored
// results. The after version changes a value, a formula and a number format, renames a sheet
// only in letter case, adds a sheet and removes one.
const char* const kMakeVersions = R"(
import sys, datetime, openpyxl
def build(path, after):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = 'Sales'
    ws['A1'] = 'Item'; ws['B1'] = 'Amount'
    ws['A2'] = '苹果'; ws['B2'] = 12.5
    ws['A3'] = 'Pear'; ws['B3'] = 6 if after else 5
    ws['A4'] = 'Total'; ws['B4'] = '=SUM(B2:B3)'
    ws['D2'] = datetime.date(2024, 1, 1)
    ws['A10'] = 'ten'
    ws['B2'].number_format = '0.0' if after else 'General'
    notes = wb.create_sheet('NOTES' if after else 'Notes')
    notes['A1'] = 'hello'
    notes['B1'] = '=Sales!B4*2' if after else '=Sales!B4'
    if after:
        wb.create_sheet('Extra')['A1'] = 1
    else:
        wb.create_sheet('Old')['C3'] = 'gone'
    wb.save(path)
build(sys.argv[1], False)
build(sys.argv[2], True)
)";

// An empty `before` marks something added, an empty `after` something removed.
Json change(const std::string& sheet, const std::string& cell, const std::string& before,
            const std::string& after) {
    return Json{{"sheet", sheet}, {"cell", cell}, {"before", before}, {"after", after}};
}

class WorkbookCompareOffice : public ::testing::Test {
protected:
    // GoogleTest runs this before each test, so both tests start from freshly written and
    // converted files.
    void SetUp() override {
        python(kMakeVersions, {dir.file("before.xlsx"), dir.file("after.xlsx")});
        // LibreOffice's own versions: shared strings and stored formula results.
        for (const char* name : {"before", "after"}) {
            const std::string converted =
                soffice(dir.file(std::string(name) + ".xlsx"), "xlsx", dir.file("lo"), "xlsx");
            // The copy gets a "lo-" name beside the original, so that diff() can reach all four
            // files by a bare file name.
            writeFile(dir.file(std::string("lo-") + name + ".xlsx"), readFile(converted));
        }
    }

    // Takes the older file first, although the request names the newer one as "path" and the older
    // one as "previous".
    Json diff(const std::string& before, const std::string& after) {
        return request(
            {{"operation", "diff"}, {"path", dir.file(after)}, {"previous", dir.file(before)}});
    }

    TempDir dir;
};

TEST_F(WorkbookCompareOffice, SameWorkbookFromEitherProgramIsEqual) {
    // The LibreOffice copy really stores what openpyxl leaves out.
    EXPECT_NE(zipPart(dir.file("lo-before.xlsx"), "xl/sharedStrings.xml").find("苹果"),
              std::string::npos);
    // 17.5 is 12.5 + 5, the sum in B4; openpyxl writes no result, so the number shows that
    // LibreOffice calculated and stored it.
    EXPECT_NE(zipPart(dir.file("lo-before.xlsx"), "xl/worksheets/sheet1.xml").find("<v>17.5</v>"),
              std::string::npos);
    EXPECT_EQ(diff("before.xlsx", "lo-before.xlsx"), Json::object());
    EXPECT_EQ(diff("lo-after.xlsx", "after.xlsx"), Json::object());
}

TEST_F(WorkbookCompareOffice, VersionsCompareAlikeWhicheverProgramWroteThem) {
    // B2's new number format is not listed, nor is Sales!B4, whose result goes from 17.5 to 18.5
    // while its formula stays the same.
    const Json expected = {
        {"changes",
         {change("Extra", "工作表", "", "新增工作表"), change("Extra", "A1", "", "1"),
          change("NOTES", "B1", "=Sales!B4", "=Sales!B4*2"),
          change("Old", "工作表", "移除工作表", ""), change("Old", "C3", "gone", ""),
          change("Sales", "B3", "5", "6")}},
        {"total", 6}};
    // The last two pairs cross the programs, so inline strings meet shared ones and formulas with
    // stored results meet formulas without.
    const struct {
        const char* before;
        const char* after;
    } pairs[] = {{"before.xlsx", "after.xlsx"},
                 {"lo-before.xlsx", "lo-after.xlsx"},
                 {"before.xlsx", "lo-after.xlsx"},
                 {"lo-before.xlsx", "after.xlsx"}};
    for (const auto& pair : pairs)
        EXPECT_EQ(diff(pair.before, pair.after), expected) << pair.before << " " << pair.after;
}

} // namespace
