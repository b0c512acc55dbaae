/*
 * Streams a style sheet once and keeps two things: the format id of each cell style, by position,
 * and the custom format codes, by id. A lookup then goes from style index to format id to code,
 * trying the custom codes before the built-in table. Whatever cannot be resolved on the way ends
 * as General, so lookups don't report errors.
 */
#include "xlsx/Styles.h"

#include "xlsx/Package.h"
#include "xlsx/XmlScanner.h"
#include "xlsx/XmlText.h"

namespace xlsx {
namespace {

// Values that don't fit an unsigned 32-bit id become 0, the id of General: -1 and 4294967296 both
// give 0.
uint32_t toIndex(std::string_view text) {
    const int64_t value = parseInteger(text);
    return value >= 0 && value <= UINT32_MAX ? static_cast<uint32_t>(value) : 0;
}

} // namespace

Styles Styles::load(Package& package, const std::string& part) {
    Styles styles;
    // A workbook without a style sheet is valid; its empty result makes every style index read as
    // General.
    if (part.empty() || !package.contains(part))
        return styles;
    auto source = package.stream(part);
    XmlScanner scanner(*source, part);
    // Path of local names from the root: styleSheet / numFmts / numFmt and styleSheet / cellXfs /
    // xf.
    std::string parent;
    for (;;) {
        const XmlScanner::Token token = scanner.next();
        if (token == XmlScanner::Token::End)
            break;
        if (token == XmlScanner::Token::StartElement) {
            // Counts the ancestors of the element. An open element is already on the scanner's
            // stack and a self-closing one is not, hence the correction: numFmts gets 1 and numFmt
            // gets 2 in either form.
            const size_t depth = scanner.depth() - (scanner.selfClosing() ? 0 : 1);
            const std::string_view name = scanner.localName();
            if (depth == 1) {
                parent.assign(name);
            } else if (depth == 2 && parent == "numFmts" && name == "numFmt") {
                // If an id is defined twice, the later code replaces the earlier one.
                styles.customCodes_[toIndex(scanner.attribute("numFmtId"))] =
                    scanner.attribute("formatCode");
            } else if (depth == 2 && parent == "cellXfs" && name == "xf") {
                // The position in this list is the style index, so every xf must add an entry. The
                // xf elements of other lists are kept out by the check of the parent.
                styles.cellFormats_.push_back(toIndex(scanner.attribute("numFmtId")));
            }
        } else if (token == XmlScanner::Token::EndElement && scanner.depth() == 1) {
            // Depth 1 after an end tag means a direct child of the root has closed.
            parent.clear();
        }
    }
    return styles;
}

uint32_t Styles::formatId(uint32_t styleIndex) const {
    return styleIndex < cellFormats_.size() ? cellFormats_[styleIndex] : 0;
}

std::string Styles::formatCode(uint32_t styleIndex) const {
    const uint32_t id = formatId(styleIndex);
    // A custom code wins even when its id also has a built-in meaning.
    const auto custom = customCodes_.find(id);
    if (custom != customCodes_.end())
        return custom->second;
    std::string code = builtinFormatCode(id);
    return code.empty() ? "General" : code;
}

std::string builtinFormatCode(uint32_t id) {
    switch (id) {
    case 0:
        return "General";
    case 1:
        return "0";
    case 2:
        return "0.00";
    case 3:
        return "#,##0";
    case 4:
        return "#,##0.00";
    // Currency formats as a Chinese-language program shows them.
    case 5:
        // The part after the semicolon is for negative numbers: -1234 shows as ¥-1,234.
        return "\"¥\"#,##0;\"¥\"\\-#,##0";
    case 6:
        return "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
    case 7:
        return "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
    case 8:
        return "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
    case 9:
        return "0%";
    case 10:
        return "0.00%";
    case 11:
        return "0.00E+00";
    case 12:
        return "# ?/?";
    case 13:
        return "# ?\?/?\?";
    case 14:
        return "yyyy/m/d";
    case 15:
        return "d-mmm-yy";
    case 16:
        return "d-mmm";
    case 17:
        return "mmm-yy";
    case 18:
        return "h:mm AM/PM";
    case 19:
        return "h:mm:ss AM/PM";
    case 20:
        return "h:mm";
    case 21:
        return "h:mm:ss";
    case 22:
        return "yyyy/m/d h:mm";
    case 27:
    case 36:
    case 50:
    case 52:
    case 57:
        return "yyyy\"年\"m\"月\"";
    case 28:
    case 29:
    case 51:
    case 53:
    case 54:
    case 58:
        return "m\"月\"d\"日\"";
    case 30:
        return "m-d-yy";
    case 31:
        return "yyyy\"年\"m\"月\"d\"日\"";
    case 32:
        return "h\"时\"mm\"分\"";
    case 33:
        return "h\"时\"mm\"分\"ss\"秒\"";
    case 34:
    case 55:
        return "上午/下午h\"时\"mm\"分\"";
    case 35:
    case 56:
        return "上午/下午h\"时\"mm\"分\"ss\"秒\"";
    case 37:
        return "#,##0_);(#,##0)";
    case 38:
        return "#,##0_);[Red](#,##0)";
    case 39:
        return "#,##0.00_);(#,##0.00)";
    case 40:
        return "#,##0.00_);[Red](#,##0.00)";
    case 41:
        // The four sections are for positive, negative, zero and text values.
        return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42:
        return "_(\"¥\"* #,##0_);_(\"¥\"* \\(#,##0\\);_(\"¥\"* \"-\"_);_(@_)";
    case 43:
        return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)";
    case 44:
        return "_(\"¥\"* #,##0.00_);_(\"¥\"* \\(#,##0.00\\);_(\"¥\"* \"-\"?\?_);_(@_)";
    case 45:
        return "mm:ss";
    case 46:
        // The brackets keep hours from wrapping at 24: 1.5 days shows as 36:00:00.
        return "[h]:mm:ss";
    case 47:
        return "mm:ss.0";
    case 48:
        return "##0.0E+0";
    case 49:
        return "@";
    default:
        // Ids without a case, such as 23, end here, and formatCode() turns the empty text into
        // General.
        return {};
    }
}

} // namespace xlsx
