#include "xlsx/SheetReader.h"

#include "xlsx/FormulaShift.h"
#include "xlsx/Package.h"
#include "xlsx/XmlText.h"

#include <algorithm>

namespace xlsx {
namespace {

using Token = XmlScanner::Token;

void keepRaw(const XmlScanner& scanner, std::string* raw) {
    if (raw != nullptr)
        raw->append(scanner.raw());
}

// Element texts inside a cell, read until the element ends. Inline strings leave out phonetic
// runs ("rPh").
void readElementText(XmlScanner& scanner, std::string& text, std::string* raw, bool inlineString) {
    const size_t depth = scanner.depth();
    int phonetic = 0;
    bool inRun = !inlineString;
    while (scanner.depth() >= depth) {
        const Token token = scanner.next();
        keepRaw(scanner, raw);
        if (token == Token::End)
            scanner.fail("不是完整的 XML 文档。");
        if (!inlineString) {
            if (token == Token::Text)
                scanner.appendText(text);
            continue;
        }
        const std::string_view name = scanner.localName();
        if (token == Token::StartElement) {
            if (name == "rPh")
                ++phonetic;
            else if (name == "t" && phonetic == 0)
                inRun = true;
        } else if (token == Token::EndElement) {
            if (name == "rPh")
                --phonetic;
            else if (name == "t")
                inRun = false;
        } else if (token == Token::Text && inRun && phonetic == 0) {
            scanner.appendText(text);
        }
    }
}

} // namespace

void readCell(XmlScanner& scanner, int64_t row, int64_t previousColumn, CellData& cell,
              std::string* raw) {
    cell = CellData{};
    keepRaw(scanner, raw);
    if (const std::string_view* r = scanner.rawAttribute("r")) {
        const auto position = parseCellReference(*r);
        if (!position)
            scanner.fail("中有无效的单元格位置 " + std::string(*r) + "。");
        cell.position = *position;
    } else {
        cell.position = {row, previousColumn + 1};
    }
    if (const std::string_view* t = scanner.rawAttribute("t"))
        cell.type.assign(*t);
    if (const std::string_view* s = scanner.rawAttribute("s"))
        cell.style = static_cast<uint32_t>(parseInteger(*s));
    if (scanner.selfClosing()) {
        scanner.next(); // the end of the self-closing element
        return;
    }
    const size_t depth = scanner.depth();
    for (;;) {
        const Token token = scanner.next();
        keepRaw(scanner, raw);
        if (token == Token::End)
            scanner.fail("不是完整的 XML 文档。");
        if (token == Token::EndElement && scanner.depth() < depth)
            break;
        if (token != Token::StartElement ||
            scanner.depth() - (scanner.selfClosing() ? 0 : 1) != depth)
            continue;
        const std::string_view name = scanner.localName();
        std::string* text = nullptr;
        if (name == "v" || name == "is") {
            cell.hasValue = true;
            text = &cell.value;
        } else if (name == "f") {
            cell.hasFormula = true;
            cell.formulaType = scanner.attribute("t");
            cell.formulaRef = scanner.attribute("ref");
            cell.sharedIndex = scanner.attribute("si");
            text = &cell.formula;
        } else {
            continue;
        }
        if (scanner.selfClosing()) {
            scanner.next(); // the end of the self-closing element
            keepRaw(scanner, raw);
        } else {
            readElementText(scanner, *text, raw, name == "is");
        }
    }
    if (cell.type == "str" || cell.type == "inlineStr")
        cell.value = decodeSpreadsheetEscapes(cell.value);
    cell.formula = decodeSpreadsheetEscapes(cell.formula);
}

SheetReader::SheetReader(const Package& package, const std::string& part)
    : source_(package.stream(part)), scanner_(*source_, part) {}

// The rows are over. What follows them in the part (merged ranges, protection, page setup) is
// small, so it is inflated too: only a part read to its end can be checked against its CRC-32,
// and a damaged byte on the last page must fail the read rather than show as a wrong cell. A
// reader that stops before the last row has not seen the whole part and cannot check it.
void SheetReader::finish() {
    finished_ = true;
    readToEnd(*source_);
}

void SheetReader::stop(int64_t lastWanted) {
    if (!started_ || finished_ || dimensionRow_ == 0)
        return;
    // Rows passed over before a wanted one all lie before `lastWanted`, so the rows met by the
    // token reader are the only ones that can pass it.
    if (lastWanted >= dimensionRow_ || highestRow_ > dimensionRow_)
        finish();
}

bool SheetReader::enterSheetData() {
    if (started_)
        return !finished_;
    started_ = true;
    for (;;) {
        const Token token = scanner_.next();
        if (token == Token::End) {
            finish();
            return false;
        }
        if (token != Token::StartElement ||
            scanner_.depth() - (scanner_.selfClosing() ? 0 : 1) != 1)
            continue;
        if (scanner_.localName() == "dimension") {
            // A dimension that cannot be read is as good as none.
            const std::string_view* ref = scanner_.rawAttribute("ref");
            if (const auto range = ref != nullptr ? parseRange(*ref) : std::nullopt)
                dimensionRow_ = range->last.row;
            continue;
        }
        if (scanner_.localName() == "sheetData") {
            if (scanner_.selfClosing()) {
                scanner_.next();
                finish();
                return false;
            }
            plainSheetData_ = scanner_.name() == "sheetData";
            return true;
        }
    }
}

// Advances to the next <row> start tag inside the sheet data.
bool SheetReader::beginRow(int64_t& number, bool& empty) {
    if (!enterSheetData())
        return false;
    for (;;) {
        const Token token = scanner_.next();
        if (token == Token::End ||
            (token == Token::EndElement && scanner_.localName() == "sheetData")) {
            finish();
            return false;
        }
        if (token == Token::StartElement && scanner_.localName() == "row") {
            const std::string_view* r = scanner_.rawAttribute("r");
            number = r != nullptr ? parseInteger(*r) : lastRow_ + 1;
            if (number < 1 || number > kMaxRows)
                scanner_.fail("中有无效的行号。");
            lastRow_ = number;
            highestRow_ = std::max(highestRow_, number);
            empty = scanner_.selfClosing();
            if (empty)
                scanner_.next();
            return true;
        }
    }
}

void SheetReader::remember(CellData& cell) {
    if (!cell.hasFormula || cell.formulaType != "shared")
        return;
    if (!cell.formulaRef.empty() && !cell.formula.empty()) {
        cell.sharedMaster = true;
        shared_[cell.sharedIndex] = {cell.position, cell.formula};
        return;
    }
    if (cell.formula.empty()) {
        const auto master = shared_.find(cell.sharedIndex);
        if (master != shared_.end())
            cell.formula = shiftFormula(master->second.formula,
                                        cell.position.row - master->second.position.row,
                                        cell.position.column - master->second.position.column);
    }
}

bool SheetReader::nextRow(RowData& row, const CellRange& keep) {
    row.cells.clear();
    bool empty = false;
    if (enterSheetData() && plainSheetData_ && keep.first.row > lastRow_ + 1)
        skipRowsBefore(keep.first.row);
    if (!beginRow(row.row, empty))
        return false;
    if (empty)
        return true;
    const bool wanted = row.row >= keep.first.row && row.row <= keep.last.row;
    // A row not wanted and without formulas holds nothing for later rows either.
    if (!wanted && scanner_.skipElementWithout("f"))
        return true;
    int64_t column = 0;
    CellData cell;
    for (;;) {
        const Token token = scanner_.next();
        if (token == Token::End)
            scanner_.fail("不是完整的 XML 文档。");
        if (token == Token::EndElement && scanner_.localName() == "row")
            return true;
        if (token != Token::StartElement || scanner_.localName() != "c")
            continue;
        // A cell outside the wanted columns is passed over unless a formula in it may matter.
        if (const std::string_view* r = scanner_.rawAttribute("r"); r != nullptr && wanted) {
            const auto position = parseCellReference(*r);
            if (position &&
                (position->column < keep.first.column || position->column > keep.last.column)) {
                if (scanner_.selfClosing()) {
                    scanner_.next();
                    column = position->column;
                    continue;
                }
                if (scanner_.skipElementWithout("f")) {
                    column = position->column;
                    continue;
                }
            }
        }
        readCell(scanner_, row.row, column, cell, nullptr);
        column = cell.position.column;
        remember(cell);
        if (wanted && column >= keep.first.column && column <= keep.last.column)
            row.cells.push_back(std::move(cell));
    }
}

} // namespace xlsx
