#include "Contents.h"

#include "Failure.h"
#include "xlsx/CellText.h"
#include "xlsx/SharedStrings.h"
#include "xlsx/SheetReader.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

bool ordered(const std::vector<ComparisonValue>& values, size_t from) {
    for (size_t i = from + 1; i < values.size(); ++i)
        if (!precedes(values[i - 1], values[i]))
            return false;
    return true;
}

// Sorts the values from `from` on by position and keeps the last of a position stored twice,
// as a later cell element of one reference stands for that cell.
void orderAndKeepLast(std::vector<ComparisonValue>& values, size_t from) {
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(from);
    std::stable_sort(first, values.end(), precedes);
    auto out = first;
    for (auto it = first; it != values.end(); ++it) {
        if (out != first && !precedes(*(out - 1), *it)) {
            *(out - 1) = std::move(*it);
        } else {
            if (out != it) // a string moved onto itself would come out empty
                *out = std::move(*it);
            ++out;
        }
    }
    values.erase(out, values.end());
}

// The comparison value of one cell, or false when the cell has none. `hasValue` tells whether
// its raw value is not empty (a shared string's emptiness comes from the table).
bool comparisonValue(xlsx::CellData& cell, bool hasValue, ComparisonValue& value) {
    if (cell.hasFormula && !cell.formula.empty()) {
        // A stored formula that already starts with "=" must not read as "==".
        value.formula = true;
        const std::string_view formula =
            std::string_view(cell.formula).substr(cell.formula.front() == '=' ? 1 : 0);
        value.own.reserve(formula.size() + 1);
        value.own.push_back('=');
        value.own.append(formula);
        return true;
    }
    if (!hasValue)
        return false;
    if (cell.type == "s")
        value.isShared = true;
    else
        value.own = std::move(cell.value);
    return true;
}

} // namespace

Contents contents(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet,
                  std::unique_ptr<xlsx::SharedStringTable>& table) {
    Contents result;
    if (sheet.kind != xlsx::SheetKind::Worksheet)
        return result;
    auto& values = result.values;
    bool inOrder = true;
    bool sharedValues = false;
    int64_t slots = 0;

    xlsx::SheetReader reader(workbook.package(), sheet.part);
    xlsx::RowData row;
    while (reader.nextRow(row)) {
        if (row.row > kComparedRows) {
            // A row number past the sheet's dimension may be a damaged one: a damaged part must
            // fail as that, not as a sheet too large to compare.
            reader.stop(kComparedRows);
            throw Failure("工作表超过 10,000 行。请用外部表格软件比较这个版本。");
        }
        const size_t rowStart = values.size();
        int64_t lastColumn = 0;
        for (xlsx::CellData& cell : row.cells) {
            ComparisonValue value;
            value.row = row.row;
            value.column = cell.position.column;
            bool hasValue = false;
            if (cell.type != "s") {
                hasValue = !cell.value.empty();
            } else if (cell.hasValue) {
                if (!table)
                    table = std::make_unique<xlsx::SharedStringTable>(workbook.package(),
                                                                      workbook.sharedStringsPart());
                if (!xlsx::sharedStringIndex(cell, value.sharedIndex) ||
                    value.sharedIndex >= table->size())
                    throw xlsx::missingSharedString(cell.position);
                hasValue = !table->isEmpty(value.sharedIndex);
            }
            if (cell.hasFormula || hasValue)
                lastColumn = std::max(lastColumn, value.column);
            if (comparisonValue(cell, hasValue, value)) {
                sharedValues = sharedValues || value.isShared;
                values.push_back(std::move(value));
            }
        }
        slots += lastColumn;
        if (slots > kComparedSlots) {
            reader.stop(row.row);
            throw Failure("工作表范围过大，请用外部表格软件比较。");
        }
        // A row's cells out of order or stored twice are put right at once, so that the values
        // held never outnumber the slots counted.
        if (!ordered(values, rowStart))
            orderAndKeepLast(values, rowStart);
        if (rowStart > 0 && rowStart < values.size() &&
            !precedes(values[rowStart - 1], values[rowStart]))
            inOrder = false;
    }
    if (!inOrder)
        orderAndKeepLast(values, 0);

    if (sharedValues) {
        if (!table->holdsTexts()) {
            std::set<uint32_t> wanted;
            for (const ComparisonValue& value : values)
                if (value.isShared)
                    wanted.insert(value.sharedIndex);
            result.strings =
                xlsx::readSharedStrings(workbook.package(), workbook.sharedStringsPart(), wanted);
        }
        for (ComparisonValue& value : values) {
            if (!value.isShared)
                continue;
            if (table->holdsTexts()) {
                value.sharedText = table->text(value.sharedIndex);
                continue;
            }
            const auto found = result.strings.find(value.sharedIndex);
            if (found == result.strings.end())
                throw xlsx::missingSharedString({value.row, value.column});
            value.sharedText = found->second;
        }
    }
    return result;
}
