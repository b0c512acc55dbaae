/*
 * Writes a worksheet part as one XML string, with text held inside its cells, so that no shared
 * string table is needed.
 */
#include "xlsx/NewSheet.h"

#include "xlsx/CellRef.h"
#include "xlsx/CellText.h"
#include "xlsx/NewParts.h"
#include "xlsx/XmlText.h"

#include <algorithm>

namespace xlsx {

SheetValue SheetValue::number(double value) {
    return {Kind::Number, formatStoredNumber(value)};
}

std::string worksheetXml(const std::vector<std::vector<SheetValue>>& rows, std::string_view tail) {
    std::string xml(kXmlDeclaration);
    xml += "<worksheet xmlns=\"" + std::string(kSpreadsheetNamespace) + "\" xmlns:r=\"" +
           std::string(kRelationshipNamespace) + "\">";
    // The widest row sets the last column: rows of two and three cells give "A1:C2". Without cells
    // there is no last corner to name, so the element is left out.
    size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.size());
    if (!rows.empty() && width > 0)
        xml += "<dimension ref=\"A1:" +
               cellName({static_cast<int64_t>(rows.size()), static_cast<int64_t>(width)}) + "\"/>";
    xml += "<sheetData>";
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string number = std::to_string(r + 1);
        xml += "<row r=\"" + number + "\">";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const SheetValue& value = rows[r][c];
            xml += "<c r=\"" + columnName(static_cast<int64_t>(c + 1)) + number + "\"";
            if (value.kind == SheetValue::Kind::Number) {
                // The text goes in unescaped, so a Number must hold plain number text, as
                // SheetValue::number makes it.
                xml += "><v>" + value.text + "</v></c>";
                continue;
            }
            xml += " t=\"inlineStr\"><is><t";
            if (needsSpacePreserve(value.text))
                xml += " xml:space=\"preserve\"";
            xml += ">" + spreadsheetText(value.text) + "</t></is></c>";
        }
        xml += "</row>";
    }
    xml += "</sheetData>";
    // Copied as it stands: it must be well-formed, and may use the "r" prefix declared on the
    // root.
    xml += tail;
    xml += "</worksheet>";
    return xml;
}

} // namespace xlsx
