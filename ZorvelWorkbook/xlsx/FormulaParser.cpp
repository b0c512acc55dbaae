/*
 * Turns the text of a formula into a tree of FormulaNode objects and offers helpers that work on
 * it. Parser moves a shared position i_ through the text: one method for each operator priority
 * calls the next tighter one, from comparison down to primary, which reads the operands. A null
 * node means failure and passes up through the callers, while tooDeep_ records whether the nesting
 * limit was hit. Chains of operators are built in loops and can grow very long, so destroying a
 * tree and collecting its references use a list instead of recursion.
 */
#include "xlsx/CaseFold.h"
#include "xlsx/Formula.h"

#include <charconv>
#include <cstdlib>

namespace xlsx {
namespace {

using Node = FormulaNode;
using NodePtr = std::unique_ptr<FormulaNode>;

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Bytes from 0x80 up are parts of UTF-8 characters, so names in other scripts are read whole. The
// cast is needed because char may be signed.
bool isNameChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// No entry begins with another, so the order of the search does not matter.
const char* const kErrors[] = {"#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!"};

// On success a method leaves i_ just after what it read. After a null result the parse as a whole
// fails, wherever i_ stands; reference is the exception, since primary goes on to other readings,
// so it must leave i_ where it was.
class Parser {
public:
    explicit Parser(std::string_view text) : f_(text) {}

    // Text left over is a failure: in "A1 B1" the reading stops before B1, short of the end.
    NodePtr parse() {
        NodePtr node = comparison();
        skipSpaces();
        if (!node || i_ != f_.size())
            return nullptr;
        return node;
    }

    bool tooDeep() const { return tooDeep_; }

private:
    // Counts one level of nesting for as long as it lives; past the limit the parse fails.
    class Level {
    public:
        // Past the limit the count still goes up, because the object exists and its destructor
        // takes it down again. tooDeep_ stays set, so ok() is false for later levels as well.
        explicit Level(Parser& parser) : parser_(parser) {
            if (++parser_.depth_ > kMaxFormulaNesting)
                parser_.tooDeep_ = true;
        }
        ~Level() { --parser_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        bool ok() const { return !parser_.tooDeep_; }

    private:
        Parser& parser_;
    };

    void skipSpaces() {
        while (i_ < f_.size() &&
               (f_[i_] == ' ' || f_[i_] == '\n' || f_[i_] == '\r' || f_[i_] == '\t'))
            ++i_;
    }

    // Spaces stay consumed when op does not match; the methods tried next would skip them anyway.
    // Near the end of the text substr is shorter than op and so differs.
    bool take(std::string_view op) {
        skipSpaces();
        if (f_.substr(i_, op.size()) != op)
            return false;
        i_ += op.size();
        return true;
    }

    // A failed operand makes the result null, so the operator loops need no checks of their own
    // and a Binary node has two real children.
    static NodePtr binary(std::string op, NodePtr a, NodePtr b) {
        if (!a || !b)
            return nullptr;
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Binary;
        node->text = std::move(op);
        node->children.push_back(std::move(a));
        node->children.push_back(std::move(b));
        return node;
    }

    NodePtr comparison() {
        NodePtr left = concat();
        for (;;) {
            std::string op;
            // Two-character operators come first; otherwise "<=" would be read as "<", with "="
            // left where an operand is expected.
            for (std::string_view candidate : {"<>", "<=", ">=", "=", "<", ">"})
                if (take(candidate)) {
                    op = std::string(candidate);
                    break;
                }
            if (op.empty())
                return left;
            left = binary(op, std::move(left), concat());
        }
    }

    // Binds tighter than comparison and looser than +, so "a"&1+2 joins "a" with 3.
    NodePtr concat() {
        NodePtr left = additive();
        while (take("&"))
            left = binary("&", std::move(left), additive());
        return left;
    }

    // 8-3-2 is built as (8-3)-2. The loop uses up no nesting level, so a sum of very many terms
    // does not hit the limit.
    NodePtr additive() {
        NodePtr left = multiplicative();
        for (;;) {
            if (take("+"))
                left = binary("+", std::move(left), multiplicative());
            else if (take("-"))
                left = binary("-", std::move(left), multiplicative());
            else
                return left;
        }
    }

    NodePtr multiplicative() {
        NodePtr left = power();
        for (;;) {
            if (take("*"))
                left = binary("*", std::move(left), power());
            else if (take("/"))
                left = binary("/", std::move(left), power());
            else
                return left;
        }
    }

    // Groups to the left, so 2^3^2 is (2^3)^2 = 64. The operands come through unary, so a sign
    // binds tighter than the power: -2^2 is (-2)^2 = 4.
    NodePtr power() {
        NodePtr left = percent();
        while (take("^"))
            left = binary("^", std::move(left), percent());
        return left;
    }

    NodePtr percent() {
        NodePtr node = unary();
        // The loop does not raise depth_, so the wrappers are counted apart and added for the
        // test.
        int levels = 0;
        while (node && take("%")) {
            // Each percent sign wraps the node once more, and the calculator recurses into it.
            if (++levels + depth_ > kMaxFormulaNesting) {
                tooDeep_ = true;
                return nullptr;
            }
            auto wrapped = std::make_unique<Node>();
            wrapped->kind = Node::Kind::Percent;
            wrapped->children.push_back(std::move(node));
            node = std::move(wrapped);
        }
        return node;
    }

    NodePtr unary() {
        // Signs recurse, one level for each, so "--5" gives two nested Unary nodes and a long run
        // of signs ends at the limit.
        for (const char* op : {"-", "+"}) {
            if (take(op)) {
                const Level level(*this);
                if (!level.ok())
                    return nullptr;
                NodePtr operand = unary();
                if (!operand)
                    return nullptr;
                auto node = std::make_unique<Node>();
                node->kind = Node::Kind::Unary;
                node->text = op;
                node->children.push_back(std::move(operand));
                return node;
            }
        }
        return primary();
    }

    NodePtr primary() {
        skipSpaces();
        if (i_ >= f_.size())
            return nullptr;
        const char c = f_[i_];
        if (c == '(') {
            ++i_;
            const Level level(*this);
            if (!level.ok())
                return nullptr;
            // Parentheses get no node of their own; the grouping shows in the shape of the tree.
            NodePtr inner = comparison();
            if (!take(")"))
                return nullptr;
            return inner;
        }
        if (c == '"')
            return text();
        if (c == '#')
            return error();
        // Tried before numbers and names, since "1:3" starts like a number and "A1" like a name.
        if (NodePtr reference = this->reference())
            return reference;
        if (isDigit(c) || c == '.')
            return number();
        return nameOrCall();
    }

    // i_ stands on the opening quote. A doubled quote means one quote inside the text, so "a""b"
    // holds a"b; a missing closing quote is a failure.
    NodePtr text() {
        std::string value;
        ++i_;
        for (;;) {
            if (i_ >= f_.size())
                return nullptr;
            if (f_[i_] == '"') {
                if (i_ + 1 < f_.size() && f_[i_ + 1] == '"') {
                    value.push_back('"');
                    i_ += 2;
                    continue;
                }
                ++i_;
                break;
            }
            value.push_back(f_[i_++]);
        }
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Text;
        node->text = std::move(value);
        return node;
    }

    // Case is ignored, but the node gets the spelling from the list: #n/a is stored as #N/A.
    NodePtr error() {
        for (const char* code : kErrors) {
            const std::string_view candidate(code);
            if (asciiEqualsIgnoringCase(f_.substr(i_, candidate.size()), candidate)) {
                i_ += candidate.size();
                auto node = std::make_unique<Node>();
                node->kind = Node::Kind::Error;
                node->text = code;
                return node;
            }
        }
        return nullptr;
    }

    // Digits and points are collected freely and from_chars must then use up the whole run: for
    // "1.2.3" it stops after 1.2 and the parse fails.
    NodePtr number() {
        size_t j = i_;
        while (j < f_.size() && (isDigit(f_[j]) || f_[j] == '.'))
            ++j;
        if (j < f_.size() && (f_[j] == 'e' || f_[j] == 'E')) {
            size_t k = j + 1;
            if (k < f_.size() && (f_[k] == '+' || f_[k] == '-'))
                ++k;
            // The exponent belongs to the number if a digit follows; in "1E+" the number ends
            // before the E.
            if (k < f_.size() && isDigit(f_[k])) {
                while (k < f_.size() && isDigit(f_[k]))
                    ++k;
                j = k;
            }
        }
        double value = 0;
        const auto [ptr, ec] = std::from_chars(f_.data() + i_, f_.data() + j, value);
        if (ec != std::errc() || ptr != f_.data() + j)
            return nullptr;
        i_ = j;
        // No kind is set, so this relies on FormulaNode starting out as a Number.
        auto node = std::make_unique<Node>();
        node->number = value;
        return node;
    }

    // "A1", "$A$1", "A1:B2", "A:A", "1:3", each with an optional sheet: "Sheet1!", "'My sheet'!".
    NodePtr reference() {
        const size_t start = i_;
        std::string sheet;
        bool hasSheet = false;
        if (f_[i_] == '\'') {
            size_t j = i_ + 1;
            for (;;) {
                if (j >= f_.size())
                    return nullptr;
                if (f_[j] == '\'') {
                    // A doubled apostrophe is one in the name: 'It''s'!B2 is on the sheet It's.
                    if (j + 1 < f_.size() && f_[j + 1] == '\'') {
                        sheet.push_back('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                sheet.push_back(f_[j++]);
            }
            if (j + 1 >= f_.size() || f_[j + 1] != '!')
                return nullptr;
            i_ = j + 2;
            hasSheet = true;
        } else {
            // A run of name characters is a sheet if "!" follows directly; otherwise i_ stays put
            // and area reads the same characters again.
            size_t j = i_;
            while (j < f_.size() && isNameChar(f_[j]))
                ++j;
            if (j < f_.size() && f_[j] == '!' && j > i_) {
                sheet = std::string(f_.substr(i_, j - i_));
                i_ = j + 1;
                hasSheet = true;
            }
        }
        CellRange range;
        if (!area(range)) {
            i_ = start;
            return nullptr;
        }
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Reference;
        node->hasSheet = hasSheet;
        node->text = std::move(sheet);
        node->range = range;
        return node;
    }

    // Reads "$AB" or "$12" parts; returns the value or 0.
    int64_t columnPart(size_t& j) const {
        if (j < f_.size() && f_[j] == '$')
            ++j;
        std::string letters;
        // A fourth letter is read so that a longer word gives 0 instead of passing with its first
        // three. Clearing bit 0x20 makes an ASCII letter a capital: b (0x62) becomes B (0x42).
        while (j < f_.size() && isLetter(f_[j]) && letters.size() < 4)
            letters.push_back(static_cast<char>(f_[j++] & ~0x20));
        return letters.size() <= 3 ? columnNumber(letters) : 0;
    }

    // Gives 0 for no digits, more than 7 digits, row 0 or a row past kMaxRows; 0 is free for this
    // because rows start at 1. j moves even on failure, so callers pass a position they can drop.
    int64_t rowPart(size_t& j) const {
        if (j < f_.size() && f_[j] == '$')
            ++j;
        int64_t value = 0;
        size_t digits = 0;
        while (j < f_.size() && isDigit(f_[j]) && digits < 8) {
            value = value * 10 + (f_[j++] - '0');
            ++digits;
        }
        return digits > 0 && digits <= 7 && value <= kMaxRows ? value : 0;
    }

    // Tells whether an area can end at j. Without it "A:B2" would be taken for the columns A to B
    // with a stray 2.
    bool boundary(size_t j) const {
        return j >= f_.size() ||
               !(isNameChar(f_[j]) || f_[j] == '(' || f_[j] == '$' || f_[j] == '!');
    }

    // Moves j only when a whole cell was read; after a failure p may be half filled.
    bool cell(size_t& j, CellPosition& p) const {
        size_t k = j;
        p.column = columnPart(k);
        if (p.column == 0)
            return false;
        p.row = rowPart(k);
        // A name character or "(" right after the row means a longer name or a call: LOG10( must
        // reach nameOrCall and not be read as a cell.
        if (p.row == 0 || (k < f_.size() && (isNameChar(f_[k]) || f_[k] == '(')))
            return false;
        j = k;
        return true;
    }

    bool area(CellRange& range) {
        size_t j = i_;
        CellPosition first;
        if (cell(j, first)) {
            CellPosition last = first;
            size_t k = j;
            if (k < f_.size() && f_[k] == ':') {
                ++k;
                // If no cell follows, last is reset, since cell may have written its column; the
                // ":" stays unread and makes the parse fail.
                if (cell(k, last))
                    j = k;
                else
                    last = first;
            }
            if (!boundary(j))
                return false;
            // The corners are put in order, so B3:A1 and A1:B3 give the same range.
            range = {{std::min(first.row, last.row), std::min(first.column, last.column)},
                     {std::max(first.row, last.row), std::max(first.column, last.column)}};
            i_ = j;
            return true;
        }
        // Whole columns.
        j = i_;
        int64_t c1 = columnPart(j);
        if (c1 != 0 && j < f_.size() && f_[j] == ':') {
            ++j;
            const int64_t c2 = columnPart(j);
            if (c2 != 0 && boundary(j)) {
                // A:C and C:A both give columns 1 to 3 over the full height.
                range = {{1, std::min(c1, c2)}, {kMaxRows, std::max(c1, c2)}};
                i_ = j;
                return true;
            }
        }
        // Whole rows.
        j = i_;
        // A plain number such as 5 gets this far too; without a ":" it is left to number().
        const int64_t r1 = rowPart(j);
        if (r1 != 0 && j < f_.size() && f_[j] == ':') {
            ++j;
            const int64_t r2 = rowPart(j);
            if (r2 != 0 && boundary(j)) {
                range = {{std::min(r1, r2), 1}, {std::max(r1, r2), kMaxColumns}};
                i_ = j;
                return true;
            }
        }
        return false;
    }

    NodePtr nameOrCall() {
        size_t j = i_;
        while (j < f_.size() && isNameChar(f_[j]))
            ++j;
        if (j == i_)
            return nullptr;
        // Capitals, because the evaluator compares function names exactly.
        const std::string name = asciiUpper(f_.substr(i_, j - i_));
        i_ = j;
        skipSpaces();
        if (i_ < f_.size() && f_[i_] == '(') {
            ++i_;
            const Level level(*this);
            if (!level.ok())
                return nullptr;
            auto node = std::make_unique<Node>();
            node->kind = Node::Kind::Call;
            node->text = name;
            skipSpaces();
            // Empty parentheses give a call without children; without this test the loop would add
            // a Missing one.
            if (take(")"))
                return node;
            for (;;) {
                skipSpaces();
                // An argument left out keeps its place as a Missing node, so in IF(A1,,2) the 2 is
                // still the third child.
                if (i_ < f_.size() && (f_[i_] == ',' || f_[i_] == ')')) {
                    auto missing = std::make_unique<Node>();
                    missing->kind = Node::Kind::Missing;
                    node->children.push_back(std::move(missing));
                } else {
                    NodePtr argument = comparison();
                    if (!argument)
                        return nullptr;
                    node->children.push_back(std::move(argument));
                }
                if (take(","))
                    continue;
                if (take(")"))
                    return node;
                return nullptr;
            }
        }
        if (name == "TRUE" || name == "FALSE") {
            auto node = std::make_unique<Node>();
            node->kind = Node::Kind::Boolean;
            node->boolean = name == "TRUE";
            return node;
        }
        // A defined name: not known here.
        return nullptr;
    }

    std::string_view f_;
    // Byte offset of the next unread character. It must not pass the end of f_, or substr in take
    // would throw.
    size_t i_ = 0;
    int depth_ = 0;
    bool tooDeep_ = false;
};

} // namespace

FormulaNode::~FormulaNode() {
    // A long sum is a chain of nodes thousands deep on its left side; taking the tree apart
    // through a list keeps the stack flat.
    std::vector<std::unique_ptr<FormulaNode>> pending = std::move(children);
    while (!pending.empty()) {
        // The children are moved out before the node goes, so its own destructor finds an empty
        // list and does not recurse.
        std::unique_ptr<FormulaNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children)
            pending.push_back(std::move(child));
        node->children.clear();
    }
}

// Null covers empty text, more than 8192 bytes, syntax that is not read here and too much nesting;
// formulaNestsTooDeep tells the last case from the others.
std::unique_ptr<FormulaNode> parseFormula(std::string_view formula) {
    if (formula.empty() || formula.size() > 8192)
        return nullptr;
    return Parser(formula).parse();
}

// Parses again for the flag alone and drops the tree. Text that parseFormula turns down by its
// size gives false.
bool formulaNestsTooDeep(std::string_view formula) {
    if (formula.empty() || formula.size() > 8192)
        return false;
    Parser parser(formula);
    parser.parse();
    return parser.tooDeep();
}

void collectReferences(const FormulaNode& root, std::vector<FormulaReference>& out) {
    // In the formula's own order, without recursion (see ~FormulaNode).
    std::vector<const FormulaNode*> pending{&root};
    while (!pending.empty()) {
        const FormulaNode* node = pending.back();
        pending.pop_back();
        if (node->kind == FormulaNode::Kind::Reference)
            out.push_back({node->hasSheet ? node->text : std::string(), node->range});
        // Pushed from last to first, so the first child is taken off next: A1+B1*C1 gives A1, B1,
        // C1.
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(child->get());
    }
}

} // namespace xlsx
