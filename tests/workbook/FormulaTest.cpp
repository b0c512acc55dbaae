/*
 * Tests the formula parser, the calculator, reference shifting and cell names without opening a
 * workbook. calc() parses a formula, evaluates it on sheet S and turns the outcome into text, with
 * one marker for a failed parse and another for a missing result. The calculator asks for cells
 * through FakeCells, which answers from a map. ChainCells evaluates formulas behind single cells
 * with the same object, so nested calculations share one depth counter.
 */
#include "xlsx/CellRef.h"
#include "xlsx/Formula.h"
#include "xlsx/FormulaShift.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Cells of two sheets, for the calculator without a workbook.
class FakeCells : public xlsx::FormulaCells {
public:
    // The sheet name in a key has no quotes or doubled apostrophes: 'My ''Sheet'!B2 in a formula
    // looks up My 'Sheet!B2.
    std::map<std::string, xlsx::FormulaValue> cells; // "Sheet!A1"

    std::optional<xlsx::FormulaValue> value(const std::string& sheet,
                                            const xlsx::CellPosition& p) override {
        const auto it = cells.find(sheet + "!" + xlsx::cellName(p));
        // A cell that is not in the map is an empty value, so A9+1 gives 1. No value at all would
        // mean that the cell cannot be calculated.
        return it == cells.end() ? xlsx::FormulaValue{} : it->second;
    }
    std::optional<std::vector<xlsx::FormulaValue>> values(const std::string& sheet,
                                                          const xlsx::CellRange& range) override {
        std::vector<xlsx::FormulaValue> out;
        // The caps at row 50 and column 10 keep a very large range from walking a whole sheet;
        // test cells must lie within them to be seen by a range.
        for (int64_t r = range.first.row; r <= std::min<int64_t>(range.last.row, 50); ++r)
            for (int64_t c = range.first.column; c <= std::min<int64_t>(range.last.column, 10); ++c)
                if (auto v = value(sheet, {r, c}); v->type != xlsx::FormulaValue::Type::Empty)
                    out.push_back(*v);
        return out;
    }
};

std::string calc(const std::string& formula, FakeCells& cells) {
    const auto node = xlsx::parseFormula(formula);
    if (!node)
        return "(not parsed)";
    // References without a sheet name are read from S. An error such as #DIV/0! is a value and
    // comes back as its text; only a missing value gives the marker.
    const auto v = xlsx::evaluateFormula(*node, "S", cells);
    return v ? xlsx::formulaValueText(*v) : "(not calculated)";
}

TEST(WorkbookFormula, CalculatesWhatUsersTypeMost) {
    FakeCells cells;
    using V = xlsx::FormulaValue;
    // B1 is text that looks like a number: A1+B1 converts it and gives 4, while SUM skips it as a
    // referenced text.
    cells.cells = {{"S!A1", V::makeNumber(1)},      {"S!A2", V::makeNumber(2)},
                   {"S!A3", V::makeText("x")},      {"S!A4", V::makeBoolean(true)},
                   {"S!B1", V::makeText("3")},      {"S!C1", V::makeError("#N/A")},
                   {"Other!A1", V::makeNumber(10)}, {"My 'Sheet!B2", V::makeText("Hi")}};
    // Two results differ from common mathematical notation: minus binds tighter than the power, so
    // -2^2 is 4, and powers group from the left, so 2^3^2 is 8^2 = 64. ROUND(2.675,2) must give
    // 2.68 although the nearest double lies slightly below 2.675. An unknown function parses but
    // has no result, while an unknown name does not parse.
    const std::pair<const char*, const char*> cases[] = {
        {"1+2*3", "7"},
        {"(1+2)*3", "9"},
        {"-2^2", "4"},
        {"2^3^2", "64"},
        {"50%", "0.5"},
        {"10/4", "2.5"},
        {"1/0", "#DIV/0!"},
        {"\"a\"&1&TRUE", "a1TRUE"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"1<2", "TRUE"},
        {"\"a\"=\"A\"", "TRUE"},
        {"\"b\">1", "TRUE"},
        {"A1+A2", "3"},
        {"A1+B1", "4"},
        {"A1+A3", "#VALUE!"},
        {"A9+1", "1"},
        {"A9&\"z\"", "z"},
        {"$A$2*Other!A1", "20"},
        {"'My ''Sheet'!B2&\"!\"", "Hi!"},
        {"SUM(A1:A4)", "3"},
        {"SUM(A1,B1,TRUE)", "2"},    // text in a referenced cell does not count
        {"SUM(A1,\"3\",TRUE)", "5"}, // typed text and booleans do
        {"SUM(A1:A2,C1)", "#N/A"},
        {"AVERAGE(A1:A3)", "1.5"},
        {"AVERAGE(A9:A10)", "#DIV/0!"},
        {"MIN(A1:A2)", "1"},
        {"MAX(A1:A2,5)", "5"},
        {"MAX(A9)", "0"},
        {"COUNT(A1:A4)", "2"},
        {"COUNT(1,\"2\",\"x\")", "2"},
        {"COUNTA(A1:A4)", "4"},
        {"IF(A1>0,\"pos\",\"neg\")", "pos"},
        {"IF(A1>5,\"big\")", "FALSE"},
        {"IF(A1,1/0,2)", "#DIV/0!"},
        {"AND(A1,A4)", "TRUE"},
        {"OR(FALSE,0)", "FALSE"},
        {"NOT(A1)", "FALSE"},
        {"ROUND(2.675,2)", "2.68"},
        {"ROUND(-1234.5,-2)", "-1200"},
        {"ABS(-3)", "3"},
        {"LEN(\"中文ab\")", "4"},
        {"CONCATENATE(\"a\",A1,\"c\")", "a1c"},
        {"UPPER(\"straße é\")", "STRAßE É"},
        {"LOWER(\"ÀB\")", "àb"},
        {"UPPER(\"ā\")", "Ā"},
        {"LOWER(\"Ā\")", "ā"},
        {"UPPER(\"ạ ｄａｔａ ж\")", "Ạ ＤＡＴＡ Ж"},
        {"LOWER(\"Ạ ＤＡＴＡ Ж\")", "ạ ｄａｔａ ж"},
        {"sum(a1:a2)", "3"},
        {"A1:A2", "(not calculated)"},
        {"VLOOKUP(1,A1:B2,2)", "(not calculated)"},
        {"SomeName+1", "(not parsed)"},
        {"1+", "(not parsed)"},
    };
    for (const auto& [formula, expected] : cases)
        EXPECT_EQ(calc(formula, cells), expected) << formula;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(WorkbookFormula, NestingIsBoundedButLongSumsAreNot) {
    FakeCells cells;
    // Cases sit at the limit and one past it. Two expected results depend on its value: 64 percent
    // signs divide by 100 each time, giving 1E-128, and an even number of minus signs leaves 1
    // positive.
    const int limit = xlsx::kMaxFormulaNesting;
    // tooDeep tells excessive nesting from other parse failures: UNKNOWNNAME+1 is not parsed
    // either, but it is not too deep. Nesting inside an unknown function counts as well.
    const struct {
        std::string formula;
        bool tooDeep;
        std::string result;
    } cases[] = {
        {repeated("(", limit) + "1" + repeated(")", limit), false, "1"},
        {repeated("(", limit + 1) + "1" + repeated(")", limit + 1), true, "(not parsed)"},
        {repeated("(", 4095) + "1" + repeated(")", 4095), true, "(not parsed)"},
        {repeated("-", limit) + "1", false, "1"},
        {repeated("-", 8190) + "1", true, "(not parsed)"},
        {repeated("ABS(", limit) + "2" + repeated(")", limit), false, "2"},
        {repeated("ABS(", limit + 1) + "2" + repeated(")", limit + 1), true, "(not parsed)"},
        {"1" + repeated("%", limit), false, "1E-128"},
        {"1" + repeated("%", limit + 1), true, "(not parsed)"},
        // Thousands of terms lean left thousands of nodes deep; they are no nesting.
        {"1" + repeated("+1", 4095), false, "4096"},
        {"\"a\"" + repeated("&\"b\"", 2000), false, "a" + std::string(2000, 'b')},
        {"UNKNOWN(" + repeated("(", limit + 1) + "1" + repeated(")", limit + 1) + ")", true,
         "(not parsed)"},
        {"UNKNOWNNAME+1", false, "(not parsed)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xlsx::formulaNestsTooDeep(c.formula), c.tooDeep) << c.formula.substr(0, 40);
        EXPECT_EQ(calc(c.formula, cells), c.result) << c.formula.substr(0, 40);
    }
}

// A calculation that reads formulas which read formulas counts its depth across all of them.
class ChainCells : public FakeCells {
public:
    // The key has no sheet name, so a formula here applies to that cell on every sheet.
    std::map<std::string, std::string> formulas; // "A1" -> formula of that cell

    std::optional<xlsx::FormulaValue> value(const std::string& sheet,
                                            const xlsx::CellPosition& p) override {
        const auto it = formulas.find(xlsx::cellName(p));
        // Cells without a formula fall back to the plain map.
        if (it == formulas.end())
            return FakeCells::value(sheet, p);
        const auto node = xlsx::parseFormula(it->second);
        if (!node)
            return std::nullopt;
        // Passing this same object on is what carries the depth from one formula to the next; a
        // new one would start again at zero.
        return xlsx::evaluateFormula(*node, sheet, *this);
    }
};

TEST(WorkbookFormula, DepthIsCountedAcrossAChainOfFormulas) {
    ChainCells cells;
    // Half the limit lets each formula pass the parser by itself, so only the chain as a whole can
    // go too deep.
    const int nesting = xlsx::kMaxFormulaNesting / 2;
    // A1 reads A2 and so on up to A30, which reads A31, the end of the chain.
    for (int i = 1; i <= 30; ++i)
        cells.formulas["A" + std::to_string(i)] =
            repeated("-(", nesting) + "A" + std::to_string(i + 1) + repeated(")", nesting);
    cells.formulas["A31"] = "7";
    EXPECT_EQ(calc("A1", cells), "(not calculated)");
    // The count has to return to zero after a calculation that was given up, or the next one with
    // the same cells would start with part of the limit used.
    EXPECT_EQ(cells.evaluationDepth, 0);
    // A short chain of the same formulas still calculates.
    cells.formulas["A3"] = "7";
    EXPECT_EQ(calc("A1", cells), "7");
}

TEST(WorkbookFormula, SharedFormulasShiftTheirRelativeReferences) {
    // The numbers are rows, then columns. Parts marked with $ stay: two rows and three columns
    // turn A$1 into D$1 and $A1 into $A3. Quoted text, LOG10, Table1[Col1] and 1.5E+3 resemble
    // references but must not move. Moving A1 up a row leaves the sheet and gives #REF!.
    const std::tuple<const char*, int, int, const char*> cases[] = {
        {"A1*2", 1, 0, "A2*2"},
        {"$A$1+A$1+$A1", 2, 3, "$A$1+D$1+$A3"},
        {"SUM(A1:B2)", 1, 1, "SUM(B2:C3)"},
        {"Sheet2!A1+'My Sheet'!B1", 0, 1, "Sheet2!B1+'My Sheet'!C1"},
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"LOG10(A1)", 1, 0, "LOG10(A2)"},
        {"SUM(A:A)+SUM(1:1)", 1, 1, "SUM(B:B)+SUM(2:2)"},
        {"A1-1", -1, 0, "#REF!-1"},
        {"Table1[Col1]+A1", 0, 1, "Table1[Col1]+B1"},
        {"1.5E+3+A1", 0, 1, "1.5E+3+B1"},
    };
    for (const auto& [formula, rows, columns, expected] : cases)
        EXPECT_EQ(xlsx::shiftFormula(formula, rows, columns), expected) << formula;
}

TEST(WorkbookFormula, CellNames) {
    EXPECT_EQ(xlsx::columnName(1), "A");
    // The letters have no zero digit, so 26 is Z and 27 starts again at AA.
    EXPECT_EQ(xlsx::columnName(27), "AA");
    EXPECT_EQ(xlsx::columnName(16384), "XFD");
    EXPECT_EQ(xlsx::columnNumber("XFD"), 16384);
    // XFE would be column 16385, one past the last, and 0 stands for no valid column.
    EXPECT_EQ(xlsx::columnNumber("XFE"), 0);
    EXPECT_EQ(xlsx::parseCellReference("$B$2"), (xlsx::CellPosition{2, 2}));
    // The parser is strict about upper case and leading zeros, although the edit operation accepts
    // a typed b2.
    EXPECT_FALSE(xlsx::parseCellReference("b2"));
    EXPECT_FALSE(xlsx::parseCellReference("B0"));
    EXPECT_FALSE(xlsx::parseCellReference("B02"));
    EXPECT_TRUE(xlsx::parseCellReference("XFD1048576"));
    EXPECT_FALSE(xlsx::parseCellReference("A1048577"));
}

} // namespace
