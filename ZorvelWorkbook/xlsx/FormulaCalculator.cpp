/*
 * Calculates one formula from the values stored in the workbook, or returns nothing so that it is
 * left to a spreadsheet program. calculateFormula parses the text and hands the tree to a
 * WorkbookCells, which first loads the ranges the tree refers to and then runs evaluateFormula;
 * that calls back into value() and values(). A cell whose formula has no stored result is parsed
 * and evaluated the same way, recursively. The cells, results and limits are shared by the whole
 * recursion and last for one calculateFormula call.
 */
#include "xlsx/FormulaCalculator.h"

#include "xlsx/CaseFold.h"
#include "xlsx/CellText.h"
#include "xlsx/DateFormat.h"
#include "xlsx/Error.h"
#include "xlsx/Formula.h"
#include "xlsx/SharedStrings.h"
#include "xlsx/SheetReader.h"
#include "xlsx/Workbook.h"

#include <map>
#include <set>

namespace xlsx {
namespace {

// Bounds that keep a calculation small: the stored cells held, the passes over sheets, and how
// deep formulas may lean on other formulas.
constexpr size_t kMaxCells = 200000;
constexpr int kMaxPasses = 24;
constexpr int kMaxDepth = 32;

using Key = std::pair<int64_t, int64_t>; // row, column

struct SheetCells {
    std::string name;
    std::string part;
    std::map<Key, CellData> cells;
    // Just the shared strings that loaded cells refer to, by index.
    std::unordered_map<uint32_t, std::string> strings;
    // Ranges read to the end: a cell inside one of them that is not in the map counts as empty.
    std::vector<CellRange> loaded;
};

// Ranges are rectangles, so two opposite corners are enough.
bool covers(const CellRange& outer, const CellRange& inner) {
    return outer.contains(inner.first) && outer.contains(inner.last);
}

class WorkbookCells : public FormulaCells {
public:
    WorkbookCells(Workbook& workbook, const std::string& sheet, const CellPosition& target)
        : workbook_(workbook), targetSheet_(foldCase(sheet)), target_(target) {}

    // Brings the ranges into memory, reading the sheet once for all that are not yet covered.
    // False means that the name leads to no worksheet or that a limit was reached.
    bool load(const std::string& sheet, const std::vector<CellRange>& ranges) {
        SheetCells* cells = sheetCells(sheet);
        if (cells == nullptr)
            return false;
        std::vector<CellRange> missing;
        for (const CellRange& range : ranges) {
            // A range counts as known only when one earlier range covers it whole: after A1:A5 and
            // A6:A10, A1:A10 is read again.
            bool known = false;
            for (const CellRange& done : cells->loaded)
                known = known || covers(done, range);
            if (!known)
                missing.push_back(range);
        }
        if (missing.empty())
            return true;
        // Counted over the whole calculation, nested formulas included: the 25th read is refused.
        if (++passes_ > kMaxPasses)
            return false;
        // One bounding box serves the single pass. For A1:A3 and C10 it is A1:C10; a cell such as
        // B5 is then dropped below because no requested range holds it.
        CellRange span = missing.front();
        for (const CellRange& r : missing) {
            span.first.row = std::min(span.first.row, r.first.row);
            span.last.row = std::max(span.last.row, r.last.row);
            span.first.column = std::min(span.first.column, r.first.column);
            span.last.column = std::max(span.last.column, r.last.column);
        }
        SheetReader reader(workbook_.package(), cells->part);
        RowData row;
        std::set<uint32_t> indexes;
        while (reader.nextRow(row, span)) {
            // Relies on rows coming in ascending order.
            if (row.row > span.last.row)
                break;
            for (CellData& cell : row.cells) {
                bool wanted = false;
                for (const CellRange& r : missing)
                    wanted = wanted || r.contains(cell.position);
                if (!wanted)
                    continue;
                // The indexes are taken before the cell is moved into the map.
                collectSharedIndexes(cell, indexes);
                cells->cells[{cell.position.row, cell.position.column}] = std::move(cell);
                if (++held_ > kMaxCells)
                    return false;
            }
        }
        reader.stop(span.last.row);
        std::erase_if(indexes,
                      [cells](uint32_t index) { return cells->strings.count(index) != 0; });
        if (!indexes.empty()) {
            auto strings =
                readSharedStrings(workbook_.package(), workbook_.sharedStringsPart(), indexes);
            cells->strings.merge(strings);
        }
        for (const CellRange& r : missing)
            cells->loaded.push_back(r);
        return true;
    }

    // Loads, sheet by sheet in one pass each, everything a formula refers to.
    bool prefetch(const FormulaNode& node, const std::string& sheet) {
        std::vector<FormulaReference> references;
        collectReferences(node, references);
        std::map<std::string, std::pair<std::string, std::vector<CellRange>>> bySheet;
        for (const FormulaReference& r : references) {
            const std::string name = r.sheet.empty() ? sheet : r.sheet;
            // Sheet names are grouped by folded case, so Data and DATA share one pass instead of
            // using up two of the limit.
            auto& entry = bySheet[foldCase(name)];
            entry.first = name;
            entry.second.push_back(r.range);
        }
        for (const auto& [folded, entry] : bySheet)
            if (!load(entry.first, entry.second))
                return false;
        return true;
    }

    std::optional<FormulaValue> value(const std::string& sheet,
                                      const CellPosition& position) override {
        if (foldCase(sheet) == targetSheet_ && position == target_)
            return std::nullopt; // the formula would read itself
        if (!load(sheet, {{position, position}}))
            return std::nullopt;
        SheetCells* cells = sheetCells(sheet);
        const auto found = cells->cells.find({position.row, position.column});
        // The load succeeded, so a cell missing from the map is empty, which is a value and not a
        // failure.
        if (found == cells->cells.end())
            return FormulaValue{};
        return cellValue(*cells, found->second);
    }

    std::optional<std::vector<FormulaValue>> values(const std::string& sheet,
                                                    const CellRange& range) override {
        // A range over the target would include the formula's own cell, as with SUM(A1:A5) in A3.
        if (foldCase(sheet) == targetSheet_ && range.contains(target_))
            return std::nullopt;
        if (!load(sheet, {range}))
            return std::nullopt;
        SheetCells* cells = sheetCells(sheet);
        std::vector<FormulaValue> out;
        // Keys sort by row, then column, so the walk must skip cells beside the range: for B2:C3,
        // D2 lies between C2 and B3. cellValue may load more cells into this same map meanwhile;
        // inserting into a std::map keeps the iterator valid.
        for (auto it = cells->cells.lower_bound({range.first.row, range.first.column});
             it != cells->cells.end() && it->first.first <= range.last.row; ++it) {
            if (!range.contains(it->second.position))
                continue;
            std::optional<FormulaValue> v = cellValue(*cells, it->second);
            if (!v)
                return std::nullopt;
            if (v->type != FormulaValue::Type::Empty)
                out.push_back(std::move(*v));
        }
        return out;
    }

    std::optional<FormulaValue> evaluate(const FormulaNode& node, const std::string& sheet) {
        if (!prefetch(node, sheet))
            return std::nullopt;
        return evaluateFormula(node, sheet, *this);
    }

private:
    SheetCells* sheetCells(const std::string& name) {
        const std::string folded = foldCase(name);
        auto it = sheets_.find(folded);
        if (it != sheets_.end())
            return &it->second;
        const SheetInfo* info = workbook_.findSheet(name);
        if (info == nullptr || info->kind != SheetKind::Worksheet)
            return nullptr;
        // std::map keeps its elements in place, so pointers handed out stay valid as more sheets
        // are added.
        SheetCells& cells = sheets_[folded];
        cells.name = info->name;
        cells.part = info->part;
        return &cells;
    }

    std::optional<FormulaValue> cellValue(SheetCells& sheet, const CellData& cell) {
        // A stored result is used as it is; only a formula without one is calculated.
        if (cell.hasFormula && !cell.hasValue)
            return calculated(sheet, cell);
        const std::string& t = cell.type;
        if (!cell.hasValue)
            return FormulaValue{};
        if (t == "s") {
            try {
                return FormulaValue::makeText(rawCellText(cell, sheet.strings));
            } catch (...) {
                return std::nullopt;
            }
        }
        if (t == "str" || t == "inlineStr")
            return FormulaValue::makeText(cell.value);
        if (t == "b")
            return FormulaValue::makeBoolean(cell.value == "1" || cell.value == "true");
        if (t == "e")
            return FormulaValue::makeError(cell.value);
        // Dates become serials in the workbook's own date system, so they can enter arithmetic.
        if (t == "d") {
            const std::optional<double> serial = parseIsoDateTime(cell.value, workbook_.date1904());
            return serial ? std::optional(FormulaValue::makeNumber(*serial)) : std::nullopt;
        }
        double number = 0;
        // A cell of no type or of one not handled above is read as a number. Text that does not
        // parse makes the value unknown, except empty text, which counts as an empty cell.
        if (!parseStoredNumber(cell.value, number))
            return cell.value.empty() ? std::optional(FormulaValue{}) : std::nullopt;
        return FormulaValue::makeNumber(number);
    }

    // A formula cell without a stored result: calculated here, once.
    std::optional<FormulaValue> calculated(SheetCells& sheet, const CellData& cell) {
        const std::string key = foldCase(sheet.name) + "!" + cellName(cell.position);
        if (const auto done = results_.find(key); done != results_.end())
            return done->second;
        // active_ holds the formula cells now being calculated. Meeting one again is a cycle, such
        // as A1 reading B1 and B1 reading A1; the size check stops chains at 32 cells.
        if (active_.count(key) || static_cast<int>(active_.size()) >= kMaxDepth)
            return std::nullopt;
        const std::unique_ptr<FormulaNode> node = parseFormula(cell.formula);
        if (!node)
            return std::nullopt;
        active_.insert(key);
        const std::string sheetName = sheet.name; // `sheet` may move while others load
        std::optional<FormulaValue> result = evaluate(*node, sheetName);
        active_.erase(key);
        // Only successes are kept, since a failure may come from how deep in the chain the cell
        // was met.
        if (result)
            results_[key] = *result;
        return result;
    }

    Workbook& workbook_;
    std::string targetSheet_;
    CellPosition target_;
    std::map<std::string, SheetCells> sheets_;
    std::map<std::string, FormulaValue> results_;
    std::set<std::string> active_;
    int passes_ = 0;
    size_t held_ = 0;
};

} // namespace

std::optional<std::string> calculateFormula(Workbook& workbook, const std::string& sheetName,
                                            const CellPosition& target, std::string_view formula) {
    const std::unique_ptr<FormulaNode> node = parseFormula(formula);
    if (!node)
        return std::nullopt;
    WorkbookCells cells(workbook, sheetName, target);
    try {
        // An error code such as #DIV/0! is a result too and is returned as text; an empty optional
        // means the value could not be worked out.
        const std::optional<FormulaValue> result = cells.evaluate(*node, sheetName);
        if (result)
            return formulaValueText(*result);
    } catch (const Error&) {
        // A part that cannot be read leaves the calculation to a spreadsheet program.
    }
    return std::nullopt;
}

} // namespace xlsx
