#pragma once

#include "xlsx/CellRef.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// A formula parsed for calculation: the arithmetic, comparisons, "&", references and ranges
// (on this or another sheet) and the functions people type most. Parsing fails for anything
// else, and the formula is then left to a spreadsheet program.
struct FormulaNode {
    FormulaNode() = default;
    FormulaNode(const FormulaNode&) = delete;
    FormulaNode& operator=(const FormulaNode&) = delete;
    ~FormulaNode();

    enum class Kind {
        Number,
        Text,
        Boolean,
        Error,
        Reference,
        Unary,
        Binary,
        Percent,
        Call,
        Missing
    };
    Kind kind = Kind::Number;
    double number = 0;
    std::string text; // text, error code, operator, function name (upper case), sheet name
    bool boolean = false;
    bool hasSheet = false;
    CellRange range; // whole columns and rows are spelled out to the sheet's limits
    std::vector<std::unique_ptr<FormulaNode>> children;
};

// How deep a formula may nest brackets, function calls, signs and percent signs. The parser and
// the calculator recurse once per level, so the bound is what keeps a hostile formula (thousands
// of minus signs fit in the length limit) from exhausting the stack.
constexpr int kMaxFormulaNesting = 64;

// Parses a formula without its leading "="; nothing when it uses what the calculator does not
// know or nests deeper than kMaxFormulaNesting.
std::unique_ptr<FormulaNode> parseFormula(std::string_view formula);

// Whether parsing stops because the formula nests deeper than kMaxFormulaNesting.
bool formulaNestsTooDeep(std::string_view formula);

// Every reference in a parsed formula: the sheet ("" for the formula's own) and the range.
struct FormulaReference {
    std::string sheet;
    CellRange range;
};
void collectReferences(const FormulaNode& node, std::vector<FormulaReference>& out);

// A value during calculation.
struct FormulaValue {
    enum class Type { Empty, Number, Text, Boolean, Error };
    Type type = Type::Empty;
    double number = 0;
    std::string text; // text, or an error code such as "#DIV/0!"
    bool boolean = false;

    static FormulaValue makeNumber(double n) { return {Type::Number, n, {}, false}; }
    static FormulaValue makeText(std::string t) { return {Type::Text, 0, std::move(t), false}; }
    static FormulaValue makeBoolean(bool b) { return {Type::Boolean, 0, {}, b}; }
    static FormulaValue makeError(std::string code) {
        return {Type::Error, 0, std::move(code), false};
    }
};

// What a formula's calculation sees of the workbook.
class FormulaCells {
public:
    virtual ~FormulaCells() = default;
    // How deep the calculation stands, counted across formulas that read other formulas, so that
    // a chain of deep formulas is bounded as a whole.
    int evaluationDepth = 0;
    // The value of one cell; nothing when it cannot be known (the calculation then fails).
    virtual std::optional<FormulaValue> value(const std::string& sheet,
                                              const CellPosition& position) = 0;
    // The stored cells of a range that hold something, for functions over ranges.
    virtual std::optional<std::vector<FormulaValue>> values(const std::string& sheet,
                                                            const CellRange& range) = 0;
};

// Calculates a parsed formula; nothing when the calculation cannot be done here.
std::optional<FormulaValue> evaluateFormula(const FormulaNode& node, const std::string& sheet,
                                            FormulaCells& cells);

// The text a calculated value shows as.
std::string formulaValueText(const FormulaValue& value);

} // namespace xlsx
