/*
 * Makes one forward pass over a worksheet's tokens, noting protection and merged ranges and, when
 * given both a target and content, building a compressed copy with one cell changed. Each step
 * either emits the scanner's raw bytes or writes a replacement, so the output follows the order of
 * the input. The pass descends from the worksheet's children to rows and then to cells, and a
 * shared flag records that the target's place has been dealt with. Column formats and the tag
 * prefix are gathered on the way to the rows, because new markup depends on them.
 */
#include "xlsx/SheetEditor.h"

#include "xlsx/CellText.h"
#include "xlsx/FormulaShift.h"
#include "xlsx/SharedStrings.h"
#include "xlsx/Workbook.h"
#include "xlsx/XmlDom.h"
#include "xlsx/XmlScanner.h"
#include "xlsx/XmlText.h"

namespace xlsx {
namespace {

using Token = XmlScanner::Token;

// The style of one "col" element; `first` and `last` are both inside the range, so 2 to 4 covers
// columns B, C and D.
struct ColumnStyle {
    int64_t first = 0;
    int64_t last = 0;
    uint32_t style = 0;
};

// Keeps references to the workbook, the scanner and the result, and the bare content pointer, so
// all of them must outlive it. It consumes the scanner and finishes the deflater, so an Editor
// serves a single run.
class Editor {
public:
    // With the target or the content missing, the pass just collects facts. `target_` and
    // `content_` may be dereferenced only on paths that `rewrite_` guards.
    Editor(Workbook& workbook, XmlScanner& scanner, const std::optional<CellPosition>& target,
           const CellContent* content, SheetEdit& result)
        : workbook_(workbook), scanner_(scanner), target_(target), content_(content),
          result_(result), rewrite_(target.has_value() && content != nullptr) {}

    void run() {
        for (;;) {
            const Token token = scanner_.next();
            if (token == Token::End)
                break;
            // When this returns true, the element has been written or partly consumed already;
            // emitting the current token again would duplicate it.
            if (token == Token::StartElement && ancestors() == 1 && visitTopLevel())
                continue;
            if (token == Token::StartElement && scanner_.localName() == "mergeCell")
                result_.merges.push_back(scanner_.attribute("ref"));
            emit(scanner_.raw());
        }
        // The buffer still holds the tail that never reached the flush limit, so it must go to the
        // deflater before finish(). `applied` stays false when no sheet data was met.
        if (rewrite_) {
            flush();
            result_.part = deflater_.finish();
            result_.applied = handled_;
        }
    }

private:
    // An open element already counts itself in the depth, while a self-closing one does not.
    // Directly under the worksheet, "<cols>" has depth 2 and gives 2 - 1 = 1; "<sheetData/>" has
    // depth 1 and gives 1 - 0 = 1.
    size_t ancestors() const { return scanner_.depth() - (scanner_.selfClosing() ? 0 : 1); }

    // Does nothing in a pass without an edit, which lets the reading code call it without asking
    // which kind of pass this is.
    void emit(std::string_view bytes) {
        if (!rewrite_)
            return;
        buffer_.append(bytes);
        if (buffer_.size() >= (256u << 10))
            flush();
    }

    void flush() {
        deflater_.write(buffer_);
        buffer_.clear();
    }

    // New elements must carry the same namespace prefix as the sheet's own: with "x:" in
    // `prefix_`, "row" becomes "x:row".
    std::string qualified(std::string_view local) const { return prefix_ + std::string(local); }

    // A start tag rebuilt from the current one, without `drop` and with `replace` set.
    std::string startTag(std::string_view drop, std::string_view name = {},
                         std::string_view value = {}, bool close = false) const {
        std::string tag = "<" + std::string(scanner_.name());
        bool replaced = false;
        for (const XmlScanner::Attribute& a : scanner_.attributes()) {
            if (a.name == drop)
                continue;
            // Raw values are still escaped and go back as they are; escaping them again would turn
            // "&amp;" into "&amp;amp;". Only the new value needs escaping, and `escaped` lives
            // outside the branch because `v` points into it.
            std::string_view v = a.rawValue;
            std::string escaped;
            if (!name.empty() && a.name == name) {
                escaped = escapeAttribute(value);
                v = escaped;
                replaced = true;
            }
            // A raw value can hold a double quote only if it was written between single quotes, so
            // that kind of quote is used again.
            const char quote = v.find('"') == std::string_view::npos ? '"' : '\'';
            tag += " " + std::string(a.name) + "=" + quote + std::string(v) + quote;
        }
        // The attribute was not on the tag, so it is added at the end.
        if (!name.empty() && !replaced)
            tag += " " + std::string(name) + "=\"" + escapeAttribute(value) + "\"";
        tag += close ? "/>" : ">";
        return tag;
    }

    // Children of the worksheet element; true when the token was written here.
    bool visitTopLevel() {
        const std::string_view name = scanner_.localName();
        if (name == "sheetProtection") {
            // Just noted; the false result lets run() copy the element.
            result_.protectedSheet = true;
        } else if (name == "cols") {
            // In a worksheet "cols" comes before "sheetData", so the column styles are known by
            // the time a new cell needs one.
            emit(scanner_.raw());
            readColumns();
            // Widens the stated range to take in the target: B2:D10 with target F4 becomes B2:F10.
            // Blank content does not widen it.
            return true;
        } else if (name == "dimension" && rewrite_ && content_->kind != CellContent::Kind::Blank) {
            const auto range = parseRange(stripDollars(scanner_.attribute("ref")));
            CellRange grown{*target_, *target_};
            if (range) {
                grown.first = {std::min(range->first.row, target_->row),
                               std::min(range->first.column, target_->column)};
                grown.last = {std::max(range->last.row, target_->row),
                              std::max(range->last.column, target_->column)};
            }
            // A range of one cell is written as "B2", not "B2:B2".
            const std::string ref = grown.first == grown.last
                                        ? cellName(grown.first)
                                        : cellName(grown.first) + ":" + cellName(grown.last);
            emit(startTag({}, "ref", ref, scanner_.selfClosing()));
            // The rebuilt tag closes itself, so the scanner's matching end token is consumed here.
            // The end tag of an open element is left for run() to copy.
            if (scanner_.selfClosing())
                scanner_.next();
            return true;
        } else if (name == "sheetData") {
            const std::string_view qname = scanner_.name();
            // What precedes the local name, colon included: "x:sheetData" has 11 characters and
            // the local name 9, which leaves "x:". It must be set before any row or cell is built.
            prefix_ = std::string(qname.substr(0, qname.size() - name.size()));
            // An empty element has no inside to insert into, so it is written as a start and an
            // end tag with the new row, if any, between them.
            if (scanner_.selfClosing()) {
                scanner_.next();
                emit("<" + qualified("sheetData") + ">");
                emitNewRow();
                emit("</" + qualified("sheetData") + ">");
            } else {
                emit(scanner_.raw());
                readSheetData();
            }
            return true;
        }
        return false;
    }

    // Turns "$A$1:$C$5" into "A1:C5" before the range is parsed.
    static std::string stripDollars(std::string text) {
        std::erase(text, '$');
        return text;
    }

    void readColumns() {
        const size_t depth = scanner_.depth();
        while (scanner_.depth() >= depth) {
            const Token token = scanner_.next();
            if (token == Token::StartElement && scanner_.localName() == "col")
                columns_.push_back(
                    {parseInteger(scanner_.attribute("min")),
                     parseInteger(scanner_.attribute("max")),
                     static_cast<uint32_t>(parseInteger(scanner_.attribute("style")))});
            emit(scanner_.raw());
        }
    }

    // The style a new cell takes: its row's, when the row carries a format, else its column's.
    uint32_t newCellStyle(uint32_t rowStyle) const {
        // Used for cells that did not exist; a replaced cell passes its own style instead. Row
        // style 0 counts as no row format, and the first column range that holds the target wins.
        if (rowStyle != 0)
            return rowStyle;
        for (const ColumnStyle& c : columns_)
            if (target_->column >= c.first && target_->column <= c.last)
                return c.style;
        return 0;
    }

    std::string oldRawValue(const CellData& cell) {
        // A value of type "s" is an index into the shared strings, so the text is looked up,
        // asking for just the indexes this cell uses. Other types already hold their value.
        if (cell.type != "s")
            return cell.value;
        std::set<uint32_t> index;
        collectSharedIndexes(cell, index);
        const auto strings =
            readSharedStrings(workbook_.package(), workbook_.sharedStringsPart(), index);
        return rawCellText(cell, strings);
    }

    // Returns the whole element, or an empty string for blank content with style 0; emitting that
    // removes an existing cell. A blank with a style stays as an empty cell so that its format
    // survives.
    std::string newCell(uint32_t style, const CellData* old) {
        const std::string c = qualified("c");
        std::string xml = "<" + c + " r=\"" + cellName(*target_) + "\"";
        if (style != 0)
            xml += " s=\"" + std::to_string(style) + "\"";
        switch (content_->kind) {
        case CellContent::Kind::Blank:
            return style != 0 ? xml + "/>" : std::string();
        // The number's text goes in without escaping, so it must already be in stored form.
        case CellContent::Kind::Number:
            return xml + "><" + qualified("v") + ">" + content_->text + "</" + qualified("v") +
                   "></" + c + ">";
        // Without xml:space="preserve", a program reading the sheet may drop spaces at the ends of
        // the text.
        case CellContent::Kind::Text: {
            const std::string t = qualified("t");
            return xml + " t=\"inlineStr\"><" + qualified("is") + "><" + t +
                   (needsSpacePreserve(content_->text) ? " xml:space=\"preserve\">" : ">") +
                   spreadsheetText(content_->text) + "</" + t + "></" + qualified("is") + "></" +
                   c + ">";
        }
        case CellContent::Kind::Formula: {
            xml += " t=\"str\"><" + qualified("f") + ">" + spreadsheetText(content_->text) + "</" +
                   qualified("f") + ">";
            // Reads the result's `oldRaw`, so replaceCell() must fill that before it calls
            // newCell(). A new cell, or one whose old value was empty, gets no "v" element.
            const std::string previous = old != nullptr ? result_.oldRaw : std::string();
            if (!previous.empty())
                xml += "<" + qualified("v") + ">" + spreadsheetText(previous) + "</" +
                       qualified("v") + ">";
            return xml + "</" + c + ">";
        }
        }
        return {};
    }

    // Called when a later row appears and again at the end of the sheet data; `handled_` makes the
    // second call do nothing. The flag is set before the empty check, so blanking a cell in a
    // missing row counts as applied though no row is written.
    void emitNewRow() {
        if (!rewrite_ || handled_)
            return;
        handled_ = true;
        const std::string cell = newCell(newCellStyle(0), nullptr);
        if (cell.empty())
            return;
        emit("<" + qualified("row") + " r=\"" + std::to_string(target_->row) + "\">" + cell + "</" +
             qualified("row") + ">");
        noteFormulaChange(nullptr);
    }

    // Replacing a formula with a plain value counts as a change too. The flag is only ever raised
    // here, never cleared.
    void noteFormulaChange(const CellData* old) {
        if (content_->kind == CellContent::Kind::Formula || (old != nullptr && old->hasFormula))
            result_.formulasChanged = true;
    }

    // The old value is recorded first because newCell() reads it for a formula. The formula
    // details come last: a non-empty `masterIndex_` makes the later cells and rows go through the
    // rewriting path.
    void replaceCell(const CellData& old) {
        result_.cellExisted = true;
        result_.oldCell = old;
        result_.oldRaw = oldRawValue(old);
        emit(newCell(old.style, &old));
        noteFormulaChange(&old);
        if (old.hasFormula && old.formulaType == "shared" && !old.formulaRef.empty() &&
            !old.formula.empty()) {
            // Its other cells only point at it: give each its own formula.
            masterIndex_ = old.sharedIndex;
            master_ = {old.position, old.formula};
        }
    }

    // A cell with its own "ref" is itself a master, even under the same index, and is not treated
    // as a child.
    bool isChildOfEditedMaster(const CellData& cell) const {
        return !masterIndex_.empty() && cell.hasFormula && cell.formulaType == "shared" &&
               cell.sharedIndex == masterIndex_ && cell.formulaRef.empty();
    }

    // A cell of the edited master's shared formula, now with its own shifted formula.
    void emitChild(const CellData& cell, const std::string& startTagText) {
        // The shift is the child's distance from the master: with master B2 holding "A2*2", a
        // child in B5 moves 3 rows and 0 columns and gets "A5*2". A child that stores its own text
        // keeps it.
        const std::string formula =
            cell.formula.empty()
                ? shiftFormula(master_.formula, cell.position.row - master_.position.row,
                               cell.position.column - master_.position.column)
                : cell.formula;
        std::string xml = startTagText + "<" + qualified("f") + ">" + spreadsheetText(formula) +
                          "</" + qualified("f") + ">";
        if (cell.hasValue) {
            // readCell() decoded the "_xHHHH_" escapes of these two types alone, so they alone are
            // encoded again; other values need just XML escaping.
            const bool text = cell.type == "str" || cell.type == "inlineStr";
            xml += "<" + qualified("v") + ">" +
                   (text ? spreadsheetText(cell.value) : escapeText(cell.value)) + "</" +
                   qualified("v") + ">";
        }
        emit(xml + "</" + qualified("c") + ">");
        result_.formulasChanged = true;
    }

    void readSheetData() {
        int64_t lastRow = 0;
        for (;;) {
            const Token token = scanner_.next();
            if (token == Token::End)
                scanner_.fail("不是完整的 XML 文档。");
            if (token == Token::EndElement && scanner_.localName() == "sheetData") {
                // The target lies below the last row, unless it was already dealt with.
                emitNewRow();
                emit(scanner_.raw());
                return;
            }
            if (token != Token::StartElement || scanner_.localName() != "row") {
                emit(scanner_.raw());
                continue;
            }
            const std::string_view* r = scanner_.rawAttribute("r");
            // A row without a number follows the one before it, the same rule SheetReader uses, so
            // both agree on where a cell is.
            const int64_t row = r != nullptr ? parseInteger(*r) : lastRow + 1;
            if (row < 1 || row > kMaxRows)
                scanner_.fail("中有无效的行号。");
            lastRow = row;
            // Has to come before readRow() writes the current row. With rows 3 and 7 and target
            // row 5, meeting row 7 writes row 5 first, and row 7 is then read as an ordinary row.
            if (rewrite_ && !handled_ && row > target_->row)
                emitNewRow();
            readRow(row, rewrite_ && !handled_ && row == target_->row);
        }
    }

    void readRow(int64_t row, bool targetRow) {
        uint32_t rowStyle = 0;
        // A row's "s" takes effect only together with "customFormat", so without it the column's
        // style is used.
        if (targetRow && xmlTrue(scanner_.attribute("customFormat")))
            rowStyle = static_cast<uint32_t>(parseInteger(scanner_.attribute("s")));
        if (scanner_.selfClosing()) {
            // startTag() leaves the tag open here, so the row needs an end tag written by hand
            // after the new cell.
            if (targetRow) {
                // The row's cells change, so its optional span hint goes.
                emit(startTag("spans"));
                handled_ = true;
                emit(newCell(newCellStyle(rowStyle), nullptr));
                noteFormulaChange(nullptr);
                emit("</" + std::string(scanner_.name()) + ">");
            } else {
                emit(scanner_.raw());
            }
            scanner_.next();
            return;
        }
        emit(targetRow ? startTag("spans") : std::string(scanner_.raw()));
        // Once a shared formula's master has been replaced, rows can hold its children, so their
        // cells must be parsed. Until then the loop copies tokens until the depth falls below the
        // row's, which includes the end tag.
        if (!targetRow && masterIndex_.empty()) {
            // Nothing to change in this row: copy it as it stands.
            const size_t depth = scanner_.depth();
            while (scanner_.depth() >= depth) {
                scanner_.next();
                emit(scanner_.raw());
            }
            return;
        }
        int64_t column = 0;
        CellData cell;
        std::string raw;
        for (;;) {
            const Token token = scanner_.next();
            if (token == Token::End)
                scanner_.fail("不是完整的 XML 文档。");
            if (token == Token::EndElement && scanner_.localName() == "row") {
                // Every cell in the row lies before the target, so the new one goes last.
                if (targetRow && !handled_) {
                    handled_ = true;
                    emit(newCell(newCellStyle(rowStyle), nullptr));
                    noteFormulaChange(nullptr);
                }
                emit(scanner_.raw());
                return;
            }
            if (token != Token::StartElement || scanner_.localName() != "c") {
                emit(scanner_.raw());
                continue;
            }
            // The start tag is copied now because readCell() moves the scanner on. It stays empty
            // for a self-closing cell, which has no formula to rewrite.
            const std::string start(scanner_.selfClosing() ? std::string_view() : scanner_.raw());
            // readCell() appends to `raw`, so the previous cell's bytes must be cleared.
            raw.clear();
            readCell(scanner_, row, column, cell, &raw);
            column = cell.position.column;
            // The first cell at or past the target settles its place. With cells in B and E and
            // target D, reaching E writes D first, and E itself is then written below.
            if (targetRow && !handled_ && column >= target_->column) {
                handled_ = true;
                if (column == target_->column) {
                    replaceCell(cell);
                    // Skips the code below, which would write the old cell after its replacement.
                    continue;
                }
                emit(newCell(newCellStyle(rowStyle), nullptr));
                noteFormulaChange(nullptr);
            }
            if (isChildOfEditedMaster(cell) && !start.empty())
                emitChild(cell, start);
            else
                emit(raw);
        }
    }

    Workbook& workbook_;
    XmlScanner& scanner_;
    std::optional<CellPosition> target_;
    // Not owned; null in a pass that only reads.
    const CellContent* content_;
    SheetEdit& result_;
    bool rewrite_;
    // Set once the target's place has been dealt with, so that the edit is made at most once.
    bool handled_ = false;
    std::string prefix_;
    std::vector<ColumnStyle> columns_;
    // The "si" of the replaced master; empty as long as none was replaced, in which case `master_`
    // holds nothing of use.
    std::string masterIndex_;
    SharedFormula master_;
    Deflater deflater_;
    // Gathers small pieces so that the deflater gets blocks of about 256 KiB.
    std::string buffer_;
};

} // namespace

// If either `target` or `content` is missing, `part` stays empty and `applied` false. The source
// is declared before the scanner that reads from it, so it is destroyed after it.
SheetEdit editSheet(Workbook& workbook, const std::string& part,
                    const std::optional<CellPosition>& target, const CellContent* content) {
    SheetEdit result;
    auto source = workbook.package().stream(part);
    XmlScanner scanner(*source, part);
    Editor editor(workbook, scanner, target, content, result);
    editor.run();
    return result;
}

} // namespace xlsx
