/*
 * Works out the value of a parsed formula tree. evaluateFormula runs an Evaluator over it: scalar
 * switches on the node kind and hands operators to binary and functions to call, which come back
 * to scalar for their operands. Cell values come from the FormulaCells object, which also carries
 * the depth counter shared by the calculations that use it. Spreadsheet errors such as #DIV/0! are
 * ordinary values passed upwards, while something that cannot be handled throws Unsupported, which
 * evaluateFormula turns into an empty result. formulaValueText gives the text to show for a
 * result.
 */
#include "xlsx/CaseFold.h"
#include "xlsx/CellText.h"
#include "xlsx/Formula.h"
#include "xlsx/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace xlsx {
namespace {

using Node = FormulaNode;
using Value = FormulaValue;
using Type = FormulaValue::Type;

// Thrown when the calculation cannot be done here (an unknown function, a range where one value
// is needed, a cell that cannot be known); the formula is then left to a spreadsheet program.
struct Unsupported {};

// Counts UTF-16 code units, the unit LEN answers in: a code point from 0x10000 up needs a
// surrogate pair and counts as 2, so "a" followed by U+1F600 gives 3.
size_t utf16Length(std::string_view text) {
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size())
        count += decodeUtf8(text, pos) >= 0x10000 ? 2 : 1;
    return count;
}

// Rounds half away from zero at `digits` places, on the value's 15 significant digits.
double roundHalfAway(double x, int digits) {
    // These bounds keep scale at 1e15 or less.
    if (digits < -15 || digits > 15)
        return digits > 15 ? x : 0;
    const double scale = std::pow(10.0, std::abs(digits));
    // The sign is set aside and put back at the end, so halves move away from zero on both sides:
    // 2.5 gives 3 and -2.5 gives -3.
    const double magnitude = std::fabs(x);
    double rounded = 0;
    if (digits >= 0) {
        std::string integer, fraction;
        roundDecimal(magnitude, digits, integer, fraction);
        rounded =
            std::strtod(((integer.empty() ? "0" : integer) + "." + fraction).c_str(), nullptr);
    } else {
        // Negative places round the number of whole scale units: for 1250 at -2 places scale is
        // 100, 12.5 becomes 13 and the result is 1300.
        std::string integer, fraction;
        roundDecimal(magnitude / scale, 0, integer, fraction);
        rounded = std::strtod((integer.empty() ? "0" : integer).c_str(), nullptr) * scale;
    }
    return x < 0 ? -rounded : rounded;
}

// How deep one calculation may recurse, counted across the formulas it reads: a chain of
// formulas, each nested as deep as allowed, must still fit a small stack.
constexpr int kMaxEvaluationDepth = 256;

// Serves one evaluateFormula call. Child nodes are dereferenced without a check, so a tree must
// have the shape the parser builds: one child for Unary and Percent, two for Binary.
class Evaluator {
public:
    Evaluator(const std::string& sheet, FormulaCells& cells) : sheet_(sheet), cells_(cells) {}

    // Gives the one value of a node. The recursion of binary, call and their helpers passes
    // through here, so this is the one place where depth has to be counted.
    Value scalar(const Node& node) {
        const Level level(cells_);
        switch (node.kind) {
        case Node::Kind::Number:
            return Value::makeNumber(node.number);
        case Node::Kind::Text:
            return Value::makeText(node.text);
        case Node::Kind::Boolean:
            return Value::makeBoolean(node.boolean);
        case Node::Kind::Error:
            return Value::makeError(node.text);
        case Node::Kind::Missing:
            return Value{};
        case Node::Kind::Reference: {
            // A range has no single value, so A1:A3+1 is given up. A1:A1 has equal corners and
            // passes as one cell.
            if (node.range.first != node.range.last)
                throw Unsupported{};
            const std::optional<Value> v = cells_.value(sheetOf(node), node.range.first);
            if (!v)
                throw Unsupported{};
            return *v;
        }
        case Node::Kind::Unary: {
            const Value v = scalar(*node.children[0]);
            // Returned before the conversion, because toNumber has no number for an error either
            // and #VALUE! would then hide the real cause.
            if (v.type == Type::Error)
                return v;
            const std::optional<double> n = toNumber(v);
            if (!n)
                return Value::makeError("#VALUE!");
            return Value::makeNumber(node.text == "-" ? -*n : *n);
        }
        case Node::Kind::Percent: {
            const Value v = scalar(*node.children[0]);
            if (v.type == Type::Error)
                return v;
            const std::optional<double> n = toNumber(v);
            return n ? Value::makeNumber(*n / 100) : Value::makeError("#VALUE!");
        }
        case Node::Kind::Binary:
            return binary(node);
        case Node::Kind::Call:
            return call(node);
        }
        throw Unsupported{};
    }

private:
    // Holds one level of the shared depth while it lives, so leaving scalar by return or by
    // exception gives the level back.
    class Level {
    public:
        explicit Level(FormulaCells& cells) : cells_(cells) {
            if (++cells_.evaluationDepth > kMaxEvaluationDepth) {
                // A constructor that throws gets no destructor call, so the count is taken back
                // here; otherwise it would stay one too high for later calculations with the same
                // cells.
                --cells_.evaluationDepth;
                throw Unsupported{};
            }
        }
        ~Level() { --cells_.evaluationDepth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        FormulaCells& cells_;
    };

    // In a reference node, text holds the sheet name; without one the reference means the sheet of
    // the formula being evaluated.
    std::string sheetOf(const Node& node) const { return node.hasSheet ? node.text : sheet_; }

    // No result means either an error value or text that is not a number, so callers that must
    // pass an error on test for it first.
    static std::optional<double> toNumber(const Value& v) {
        switch (v.type) {
        case Type::Empty:
            return 0.0;
        case Type::Number:
            return v.number;
        case Type::Boolean:
            return v.boolean ? 1.0 : 0.0;
        case Type::Text: {
            double n = 0;
            if (parseStoredNumber(v.text, n))
                return n;
            return std::nullopt;
        }
        case Type::Error:
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Text counts only as TRUE or FALSE, so the text "1" has no truth value while the number 1 is
    // true.
    static std::optional<bool> toBoolean(const Value& v) {
        switch (v.type) {
        case Type::Empty:
            return false;
        case Type::Number:
            return v.number != 0;
        case Type::Boolean:
            return v.boolean;
        case Type::Text:
            if (asciiEqualsIgnoringCase(v.text, "TRUE"))
                return true;
            if (asciiEqualsIgnoringCase(v.text, "FALSE"))
                return false;
            return std::nullopt;
        case Type::Error:
            return std::nullopt;
        }
        return std::nullopt;
    }

    // An error would fall into the default and give its code as text; callers return errors before
    // they get here.
    static std::string toText(const Value& v) {
        switch (v.type) {
        case Type::Empty:
            return {};
        case Type::Number:
            return formatGeneral(v.number);
        case Type::Boolean:
            return v.boolean ? "TRUE" : "FALSE";
        default:
            return v.text;
        }
    }

    // Spreadsheet order: numbers before text before booleans; text without regard to case.
    static int compare(const Value& a, const Value& b) {
        // Errors do not reach this point, as apply returns them first, and empty values are
        // replaced below before ranking; rank 2 therefore means boolean.
        auto rank = [](const Value& v) {
            return v.type == Type::Number ? 0 : v.type == Type::Text ? 1 : 2;
        };
        // Copies, because an empty operand is replaced by the blank value of the other side's
        // type: an empty cell equals 0, "" and FALSE alike.
        Value x = a;
        Value y = b;
        if (x.type == Type::Empty)
            x = y.type == Type::Text      ? Value::makeText("")
                : y.type == Type::Boolean ? Value::makeBoolean(false)
                                          : Value::makeNumber(0);
        // If both were empty, x is the number 0 by now, so y becomes 0 too and they are equal.
        if (y.type == Type::Empty)
            y = x.type == Type::Text      ? Value::makeText("")
                : x.type == Type::Boolean ? Value::makeBoolean(false)
                                          : Value::makeNumber(0);
        // Different types are settled by rank alone: the text "1" is greater than the number 99.
        if (rank(x) != rank(y))
            return rank(x) < rank(y) ? -1 : 1;
        if (x.type == Type::Number)
            return x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
        if (x.type == Type::Boolean)
            return x.boolean == y.boolean ? 0 : x.boolean ? 1 : -1;
        const std::string fx = foldCase(x.text);
        const std::string fy = foldCase(y.text);
        return fx < fy ? -1 : fx > fy ? 1 : 0;
    }

    // A long sum leans left thousands of nodes deep: its left side is walked in a loop, and only
    // the right operands (bounded by the nesting limit) recurse.
    Value binary(const Node& node) {
        // Holds the chain of binary nodes from the top down. For 1-2-3 it is the outer minus, then
        // the inner one, and left ends at 1; walking it backwards gives 1-2=-1, then -1-3=-4.
        std::vector<const Node*> spine;
        const Node* left = &node;
        while (left->kind == Node::Kind::Binary) {
            spine.push_back(left);
            left = left->children[0].get();
        }
        Value value = scalar(*left);
        // The right operand is evaluated even if value is already an error, so something
        // unsupported there still ends the calculation.
        for (auto it = spine.rbegin(); it != spine.rend(); ++it)
            value = apply(**it, value, scalar(*(*it)->children[1]));
        return value;
    }

    // Applies one operator to two finished values. If both are errors the left one wins: 1/0+#N/A
    // is #DIV/0!.
    Value apply(const Node& node, const Value& a, const Value& b) {
        if (a.type == Type::Error)
            return a;
        if (b.type == Type::Error)
            return b;
        const std::string& op = node.text;
        // Joining and comparing come before the number conversion below because they take text as
        // it is: "a"&1 is "a1", whereas "a"+1 is #VALUE!.
        if (op == "&")
            return Value::makeText(toText(a) + toText(b));
        if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
            const int c = compare(a, b);
            const bool r = op == "="    ? c == 0
                           : op == "<>" ? c != 0
                           : op == "<"  ? c < 0
                           : op == ">"  ? c > 0
                           : op == "<=" ? c <= 0
                                        : c >= 0;
            return Value::makeBoolean(r);
        }
        const std::optional<double> x = toNumber(a);
        const std::optional<double> y = toNumber(b);
        if (!x || !y)
            return Value::makeError("#VALUE!");
        double r = 0;
        if (op == "+")
            r = *x + *y;
        else if (op == "-")
            r = *x - *y;
        else if (op == "*")
            r = *x * *y;
        else if (op == "/") {
            if (*y == 0)
                return Value::makeError("#DIV/0!");
            r = *x / *y;
        } else if (op == "^") {
            // Both zero cases are caught before std::pow, which would give 1 for 0^0 and infinity
            // for 0^-1; the second would then be reported as #NUM! instead of #DIV/0!.
            if (*x == 0 && *y == 0)
                return Value::makeError("#NUM!");
            if (*x == 0 && *y < 0)
                return Value::makeError("#DIV/0!");
            r = std::pow(*x, *y);
        } else {
            throw Unsupported{};
        }
        // Overflow and undefined results end as #NUM!: 10^400 is infinite and (-8)^0.5 is not a
        // number.
        return std::isfinite(r) ? Value::makeNumber(r) : Value::makeError("#NUM!");
    }

    // The values of an argument: a reference gives its cells (range rules), anything else one
    // value (direct rules).
    std::vector<Value> argumentValues(const Node& node, bool& fromRange) {
        // A single cell counts as a range too, so SUM(A1) follows the range rules while SUM(A1+0)
        // has a direct value.
        fromRange = node.kind == Node::Kind::Reference;
        if (!fromRange)
            return {scalar(node)};
        std::optional<std::vector<Value>> values = cells_.values(sheetOf(node), node.range);
        if (!values)
            throw Unsupported{};
        return std::move(*values);
    }

    // SUM, AVERAGE, MIN, MAX over their arguments.
    Value aggregate(const Node& node) {
        const std::string& name = node.text;
        double sum = 0;
        double best = 0;
        size_t count = 0;
        for (const auto& argument : node.children) {
            bool fromRange = false;
            for (const Value& v : argumentValues(*argument, fromRange)) {
                if (v.type == Type::Error)
                    return v;
                double n = 0;
                // Direct values are converted and range values are not: SUM(1,"2",TRUE) is 4, but
                // the same three values read from cells give 1.
                if (v.type == Type::Number) {
                    n = v.number;
                } else if (fromRange) {
                    continue; // text, booleans and empty cells in ranges do not count
                } else {
                    const std::optional<double> converted = toNumber(v);
                    if (!converted)
                        return Value::makeError("#VALUE!");
                    n = *converted;
                }
                sum += n;
                // The first number seeds best; starting from the initial 0 would make MAX(-5,-3)
                // give 0 instead of -3.
                best = count == 0 ? n : name == "MIN" ? std::min(best, n) : std::max(best, n);
                ++count;
            }
        }
        if (name == "SUM")
            return Value::makeNumber(sum);
        if (name == "AVERAGE")
            return count == 0 ? Value::makeError("#DIV/0!")
                              : Value::makeNumber(sum / static_cast<double>(count));
        return Value::makeNumber(count == 0 ? 0 : best);
    }

    // COUNTA when `all` is set, otherwise COUNT. Errors are not passed on here: COUNTA counts them
    // and COUNT skips them.
    Value count(const Node& node, bool all) {
        double n = 0;
        for (const auto& argument : node.children) {
            if (argument->kind == Node::Kind::Missing) {
                n += all ? 1 : 0;
                continue;
            }
            bool fromRange = false;
            for (const Value& v : argumentValues(*argument, fromRange)) {
                // COUNTA leaves out just the empty cells of a range. COUNT takes numbers and also
                // direct values that convert: COUNT("5",TRUE) is 2, but cells holding that text
                // and boolean add 0.
                if (all)
                    n += v.type != Type::Empty || !fromRange ? 1 : 0;
                else if (v.type == Type::Number ||
                         (!fromRange && toNumber(v) && v.type != Type::Empty))
                    n += 1;
            }
        }
        return Value::makeNumber(n);
    }

    // AND starts from true and OR from false, so the first value decides. There is no early exit:
    // a later error still becomes the result, as in AND(FALSE,1/0), which is #DIV/0!.
    Value logical(const Node& node) {
        const bool isAnd = node.text == "AND";
        bool result = isAnd;
        bool any = false;
        for (const auto& argument : node.children) {
            bool fromRange = false;
            for (const Value& v : argumentValues(*argument, fromRange)) {
                if (v.type == Type::Error)
                    return v;
                if (fromRange && (v.type == Type::Text || v.type == Type::Empty))
                    continue;
                const std::optional<bool> b = toBoolean(v);
                if (!b)
                    return Value::makeError("#VALUE!");
                any = true;
                result = isAnd ? (result && *b) : (result || *b);
            }
        }
        // Without `any`, AND over a range of empty cells would come out as TRUE.
        return any ? Value::makeBoolean(result) : Value::makeError("#VALUE!");
    }

    // Names are compared in capitals, which the parser has already made of them. An unknown name
    // or a wrong number of arguments is Unsupported, not an error value.
    Value call(const Node& node) {
        const std::string& name = node.text;
        const size_t n = node.children.size();
        auto arity = [&](size_t low, size_t high) {
            if (n < low || n > high)
                throw Unsupported{};
        };
        if (name == "SUM" || name == "AVERAGE" || name == "MIN" || name == "MAX") {
            arity(1, 255);
            return aggregate(node);
        }
        if (name == "COUNT" || name == "COUNTA") {
            arity(1, 255);
            return count(node, name == "COUNTA");
        }
        if (name == "AND" || name == "OR") {
            arity(1, 255);
            return logical(node);
        }
        if (name == "IF") {
            arity(2, 3);
            const Value condition = scalar(*node.children[0]);
            if (condition.type == Type::Error)
                return condition;
            const std::optional<bool> b = toBoolean(condition);
            if (!b)
                return Value::makeError("#VALUE!");
            // Just the chosen branch is evaluated, so IF(A1=0,0,1/A1) gives no #DIV/0! when A1 is
            // 0, and something unsupported in the other branch does not matter.
            if (*b)
                return node.children[1]->kind == Node::Kind::Missing ? Value::makeNumber(0)
                                                                     : scalar(*node.children[1]);
            // IF(FALSE,1) has no third argument and gives FALSE; IF(FALSE,1,) has an empty one and
            // gives 0.
            if (n < 3)
                return Value::makeBoolean(false);
            return node.children[2]->kind == Node::Kind::Missing ? Value::makeNumber(0)
                                                                 : scalar(*node.children[2]);
        }
        if (name == "NOT") {
            arity(1, 1);
            const Value v = scalar(*node.children[0]);
            if (v.type == Type::Error)
                return v;
            const std::optional<bool> b = toBoolean(v);
            return b ? Value::makeBoolean(!*b) : Value::makeError("#VALUE!");
        }
        if (name == "ROUND" || name == "ABS") {
            arity(name == "ROUND" ? 2 : 1, name == "ROUND" ? 2 : 1);
            const Value v = scalar(*node.children[0]);
            if (v.type == Type::Error)
                return v;
            const std::optional<double> x = toNumber(v);
            if (!x)
                return Value::makeError("#VALUE!");
            if (name == "ABS")
                return Value::makeNumber(std::fabs(*x));
            const Value d = scalar(*node.children[1]);
            if (d.type == Type::Error)
                return d;
            const std::optional<double> digits = toNumber(d);
            if (!digits)
                return Value::makeError("#VALUE!");
            // Clamped before the cast, because converting a double outside the range of int is
            // undefined; 400 is far past the limits in roundHalfAway, so the result stays the
            // same. The fraction is cut off: 1.9 places count as 1.
            return Value::makeNumber(roundHalfAway(
                *x, static_cast<int>(std::trunc(std::clamp(*digits, -400.0, 400.0)))));
        }
        if (name == "LEN" || name == "UPPER" || name == "LOWER") {
            arity(1, 1);
            const Value v = scalar(*node.children[0]);
            if (v.type == Type::Error)
                return v;
            // Numbers and booleans are handled as their text, so LEN(TRUE) is 4.
            const std::string text = toText(v);
            if (name == "LEN")
                return Value::makeNumber(static_cast<double>(utf16Length(text)));
            return Value::makeText(name == "UPPER" ? upperCase(text) : lowerCase(text));
        }
        if (name == "CONCATENATE") {
            arity(1, 255);
            // Takes single values: a range argument makes scalar throw, and an empty cell adds
            // nothing.
            std::string out;
            for (const auto& argument : node.children) {
                const Value v = scalar(*argument);
                if (v.type == Type::Error)
                    return v;
                out += toText(v);
            }
            return Value::makeText(std::move(out));
        }
        throw Unsupported{};
    }

    // Held by reference, so the string must outlive the Evaluator, which evaluateFormula makes as
    // a temporary for one call.
    const std::string& sheet_;
    FormulaCells& cells_;
};

} // namespace

// When this gives nothing, the Level objects have been unwound and have restored evaluationDepth,
// so the count is right for further use of the same cells.
std::optional<FormulaValue> evaluateFormula(const FormulaNode& node, const std::string& sheet,
                                            FormulaCells& cells) {
    try {
        return Evaluator(sheet, cells).scalar(node);
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

// A formula whose result is empty, such as a plain A1 with that cell empty, shows 0; inside a
// calculation toText gives "" for the same value.
std::string formulaValueText(const FormulaValue& value) {
    switch (value.type) {
    case Type::Empty:
        return "0";
    case Type::Number:
        return formatGeneral(value.number);
    case Type::Boolean:
        return value.boolean ? "TRUE" : "FALSE";
    default:
        return value.text;
    }
}

} // namespace xlsx
