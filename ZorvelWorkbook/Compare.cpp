#include "Compare.h"

#include "Contents.h"
#include "xlsx/CaseFold.h"
#include "xlsx/CellRef.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The names of the sheets to compare, in byte order. A sheet renamed only in letter case is
// still one sheet (spreadsheet programs treat such names as one): it is compared once, under the
// after file's spelling, or the before file's when the after file no longer has it. Comparing it
// under both spellings would report every cell of it twice, as removed and as added.
std::vector<std::string> sheetNames(const xlsx::Workbook& before, const xlsx::Workbook& after) {
    std::map<std::string, std::string> byFolded;
    for (const xlsx::SheetInfo& sheet : after.sheets())
        byFolded.emplace(xlsx::foldCase(sheet.name), sheet.name);
    for (const xlsx::SheetInfo& sheet : before.sheets())
        byFolded.emplace(xlsx::foldCase(sheet.name), sheet.name);
    std::vector<std::string> names;
    names.reserve(byFolded.size());
    for (auto& [folded, name] : byFolded)
        names.push_back(std::move(name));
    std::sort(names.begin(), names.end());
    return names;
}

// Counts every difference and builds entries only for the first kListedChanges.
class ChangeList {
public:
    explicit ChangeList(Response& response) : response_(response) {}

    bool full() const { return static_cast<int64_t>(response_.changes.size()) >= kListedChanges; }
    void add(const std::string& sheet, std::string cell, std::string before, std::string after) {
        ++response_.total;
        if (!full())
            response_.changes.push_back(
                {sheet, std::move(cell), std::move(before), std::move(after)});
    }
    void countOnly() { ++response_.total; }

private:
    Response& response_;
};

void addCell(ChangeList& list, const std::string& sheet, const ComparisonValue* before,
             const ComparisonValue* after) {
    const std::string_view beforeText = before != nullptr ? before->text() : std::string_view();
    const std::string_view afterText = after != nullptr ? after->text() : std::string_view();
    const bool beforeFormula = before != nullptr && before->formula;
    const bool afterFormula = after != nullptr && after->formula;
    if (beforeText == afterText && beforeFormula == afterFormula)
        return;
    if (list.full()) {
        list.countOnly();
        return;
    }
    const ComparisonValue& cell = before != nullptr ? *before : *after;
    // The same text on both sides differs only in being a formula: mark the formula side.
    const bool sameText = beforeText == afterText;
    list.add(sheet, xlsx::cellName({cell.row, cell.column}),
             (sameText && beforeFormula ? "公式 " : "") + std::string(beforeText),
             (sameText && afterFormula ? "公式 " : "") + std::string(afterText));
}

// Walks both sheets' values together in position order, so the differences come out sorted by
// row, then column.
void compareCells(ChangeList& list, const std::string& sheet, const Contents& before,
                  const Contents& after) {
    const auto& b = before.values;
    const auto& a = after.values;
    size_t i = 0;
    size_t j = 0;
    while (i < b.size() || j < a.size()) {
        if (j == a.size() || (i < b.size() && precedes(b[i], a[j])))
            addCell(list, sheet, &b[i++], nullptr);
        else if (i == b.size() || precedes(a[j], b[i]))
            addCell(list, sheet, nullptr, &a[j++]);
        else
            addCell(list, sheet, &b[i++], &a[j++]);
    }
}

} // namespace

void compare(xlsx::Workbook& before, xlsx::Workbook& after, Response& response) {
    Response result;
    ChangeList list(result);
    std::unique_ptr<xlsx::SharedStringTable> beforeStrings;
    std::unique_ptr<xlsx::SharedStringTable> afterStrings;
    for (const std::string& name : sheetNames(before, after)) {
        const xlsx::SheetInfo* was = before.findSheet(name);
        const xlsx::SheetInfo* is = after.findSheet(name);
        const Contents beforeCells =
            was != nullptr ? contents(before, *was, beforeStrings) : Contents();
        const Contents afterCells = is != nullptr ? contents(after, *is, afterStrings) : Contents();
        if (was == nullptr || is == nullptr)
            list.add(name, "工作表", was != nullptr ? "移除工作表" : "",
                     is != nullptr ? "新增工作表" : "");
        compareCells(list, name, beforeCells, afterCells);
    }
    // Nothing of a failed comparison reaches the response.
    response.changes = std::move(result.changes);
    response.total = result.total;
}
