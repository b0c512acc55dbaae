/*
 * Replaces the content of one cell in the workbook held in memory and returns the status text
 * shown for it. The request is first turned into a cell position and the content to store, with
 * any complaint about the input kept as text rather than thrown. One pass over the sheet then
 * gathers its protection and merges and, when the input is acceptable, also builds the edited
 * part. Only then are problems reported, in a fixed order, and the part put back into the package.
 * A formula is calculated last, on the changed workbook.
 */
#include "Failure.h"
#include "InputText.h"
#include "Operations.h"
#include "xlsx/CaseFold.h"
#include "xlsx/CellText.h"
#include "xlsx/Formula.h"
#include "xlsx/FormulaCalculator.h"
#include "xlsx/SheetEditor.h"

#include <cmath>
#include <cstdlib>

namespace {

// Compared with the string's size, so it counts bytes, not characters: 32,767 bytes pass and
// 32,768 are refused.
constexpr size_t kMaxContentBytes = 32767;

bool isDigit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// One number in decimal notation ("-12.5e3", ".5", "5.") or hexadecimal floating-point notation
// ("0x1.8p3"); the words for infinity and not-a-number are not numbers here.
bool parseNumber(std::string_view text, double& value) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Needs at least one character after "0x". A bare "0x" is therefore read as decimal: the scan
    // takes the "0", stops at the "x" and fails the end-of-text check.
    const bool hex =
        text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (hex)
        i += 2;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i], hex))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i], hex))
            ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while ".", "-"
    // and an empty text fail.
    if (digits == 0)
        return false;
    const char exponent = hex ? 'p' : 'e';
    // Subtracting 32 from an ASCII small letter gives its capital, so "E" and "P" are accepted
    // too.
    if (i < text.size() && (text[i] == exponent || text[i] == exponent - 32)) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i], false))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    } else if (hex && text.find('.') != std::string_view::npos) {
        return false; // a hexadecimal fraction needs its binary exponent
    }
    if (i != text.size())
        return false;
    // strtod needs a terminating null, which a string_view does not promise, hence the copy.
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    // A well-formed number can still overflow: "1e999" becomes infinity and is refused here.
    return end == copy.c_str() + copy.size() && std::isfinite(value);
}

} // namespace

std::string editCell(xlsx::Workbook& workbook, const xlsx::SheetInfo& sheet,
                     const Request& request) {
    const std::string reference = xlsx::asciiUpper(trim(request.cell));
    const std::optional<xlsx::CellPosition> target = xlsx::parseCellReference(reference);

    // What the edit would store, worked out before the sheet is read so that the one pass over
    // it can also write it. The checks are still reported in their fixed order below.
    xlsx::CellContent content;
    // Holds the success text for every kind but a formula, whose text depends on the calculation
    // at the end.
    std::string result;
    std::string failure;
    if (request.kind == "text") {
        content = {xlsx::CellContent::Kind::Text, request.value};
        result = "文本已保存";
    } else if (request.kind == "blank") {
        content = {xlsx::CellContent::Kind::Blank, {}};
        result = "单元格已清空";
    } else if (request.kind == "number") {
        double value = 0;
        if (parseNumber(trim(request.value), value))
            content = {xlsx::CellContent::Kind::Number, xlsx::formatStoredNumber(value)};
        else
            failure = "请输入有效的数字。";
        result = "数值已保存";
    } else if (request.kind == "formula") {
        const std::string_view formula = trim(request.value);
        // The size test refuses a lone "=", which has no formula after it. The "=" itself is not
        // stored: "=A1+B1" is kept as "A1+B1".
        if (formula.size() < 2 || formula.front() != '=')
            failure = "请输入以 = 开头的公式。";
        else if (xlsx::formulaNestsTooDeep(formula.substr(1)))
            failure = "公式嵌套层数太多（最多 " + std::to_string(xlsx::kMaxFormulaNesting) +
                      " 层），请简化公式。";
        else
            content = {xlsx::CellContent::Kind::Formula, std::string(formula.substr(1))};
    } else {
        failure = "请选择单元格内容类型。";
    }
    // Measures the value as it was sent, before trimming and whatever the kind.
    const bool tooLong = request.value.size() > kMaxContentBytes;
    // When this is false, the sheet is still read, but without a target, so that protection can be
    // reported ahead of faults in the input.
    const bool canWrite =
        target && !tooLong && failure.empty() && sheet.kind == xlsx::SheetKind::Worksheet;

    if (sheet.kind != xlsx::SheetKind::Worksheet || sheet.part.empty())
        throw Failure("这个工作表不是普通工作表，无法编辑单元格。");
    xlsx::SheetEdit edit =
        xlsx::editSheet(workbook, sheet.part, canWrite ? target : std::nullopt, &content);

    if (edit.protectedSheet)
        throw Failure("工作表已保护。请在表格软件中解除保护后再编辑。");
    if (!target)
        throw Failure("请输入有效的单元格位置，例如 B2。");
    if (tooLong)
        throw Failure("单元格内容太长。");
    // Only the top-left cell of a merge may be edited: with B2:C3 merged, B2 passes and C3 is
    // refused with B2 named. The "$" signs are dropped for parsing only; the message quotes the
    // corner as stored.
    for (const std::string& merge : edit.merges) {
        std::string plain = merge;
        std::erase(plain, '$');
        const std::optional<xlsx::CellRange> range = xlsx::parseRange(plain);
        if (range && range->contains(*target) && !(range->first == *target)) {
            const std::string corner = merge.substr(0, merge.find(':'));
            throw Failure("合并单元格请编辑左上角 " + corner + "。");
        }
    }
    if (!failure.empty())
        throw Failure(failure);
    if (!edit.applied)
        throw Failure("工作表缺少单元格数据，无法编辑。");

    // The new part replaces the old one only after all the checks above have passed.
    workbook.package().put(sheet.part, std::move(*edit.part));
    if (edit.formulasChanged)
        workbook.dropCalculationChain();
    if (content.kind == xlsx::CellContent::Kind::Formula) {
        // Follows the put, so the workbook handed to the calculator already holds the new formula.
        // Without a calculated value the edit still counts as saved.
        workbook.requestFullCalculation();
        const std::optional<std::string> value =
            xlsx::calculateFormula(workbook, sheet.name, *target, content.text);
        return value ? "计算结果：" + *value : "公式已保存，由表格软件重新计算";
    }
    return result;
}
