/*
 * Turns one source range into a pivot table made of three linked package parts: a cache
 * definition, its records and the table itself. buildCache makes the single pass over the source
 * that yields field names, value types and record XML. The XML builders then turn that result and
 * the request into the parts. All of them rest on one numbering: a field is its column's offset
 * from the range's first column, and a row item is its position in rowItems. insertPivotTable
 * writes the parts in dependency order, because each step needs an id returned by the one before.
 */
#include "xlsx/PivotTable.h"

#include "xlsx/CellText.h"
#include "xlsx/Error.h"
#include "xlsx/NewParts.h"
#include "xlsx/Package.h"
#include "xlsx/RangeCells.h"
#include "xlsx/Relationships.h"
#include "xlsx/Workbook.h"
#include "xlsx/XmlText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace xlsx {
namespace {

// Cache items longer than this need the field marked as holding long text.
constexpr size_t kShortTextLimit = 255;

// What one field's values are, which its shared-items element has to declare.
struct FieldTypes {
    bool text = false;
    bool number = false;
    // Starts true and is cleared by the first fractional number, so it means something only once
    // number is set.
    bool integer = true;
    bool blank = false;
    bool boolean = false;
    bool error = false;
    bool date = false;
    bool longText = false;
    double minimum = 0;
    double maximum = 0;

    // The first number sets both bounds, so the initial zeros never count as values. That is why
    // number is set only after the bounds are updated. For -3 and then 2.5 the bounds are -3 and
    // 2.5, and integer turns false.
    void addNumber(double value) {
        minimum = number ? std::min(minimum, value) : value;
        maximum = number ? std::max(maximum, value) : value;
        number = true;
        integer = integer && std::floor(value) == value;
    }
    void addText(const std::string& value) {
        text = true;
        longText = longText || value.size() > kShortTextLimit;
    }

    // Writes an attribute only where the field departs from the schema's default. Semi-mixed
    // types, strings and non-date values are assumed present, so they are written as 0 when
    // absent; the others are written as 1 when present.
    std::string sharedItems() const {
        std::string xml = "<sharedItems";
        // Blanks are not a kind of their own. Whole numbers with gaps give kinds 1, so the element
        // gets containsString 0, containsBlank, containsNumber, containsInteger and the bounds,
        // but not containsMixedTypes.
        const int kinds = int(text) + int(number) + int(boolean) + int(error) + int(date);
        if (!text && !blank && !boolean && !error)
            xml += " containsSemiMixedTypes=\"0\"";
        if (!text)
            xml += " containsString=\"0\"";
        if (!text && !number && !boolean && !error)
            xml += " containsNonDate=\"0\"";
        if (date)
            xml += " containsDate=\"1\"";
        if (blank)
            xml += " containsBlank=\"1\"";
        if (kinds > 1)
            xml += " containsMixedTypes=\"1\"";
        if (number) {
            xml += " containsNumber=\"1\"";
            if (integer)
                xml += " containsInteger=\"1\"";
            xml += " minValue=\"" + formatStoredNumber(minimum) + "\" maxValue=\"" +
                   formatStoredNumber(maximum) + "\"";
        }
        if (longText)
            xml += " longText=\"1\"";
        return xml + "/>";
    }
};

// One cell as a cache record value, its type noted in `types`.
std::string recordValue(RangeCells& source, const CellData* cell, FieldTypes& types) {
    // A cell the sheet does not store and a stored cell without a value both become a missing
    // value.
    if (cell == nullptr || !cell->hasValue) {
        types.blank = true;
        return "<m/>";
    }
    // The raw text is used instead of the displayed one, so a number keeps its stored value
    // whatever its number format shows.
    const std::string raw = source.raw(*cell);
    const std::string& type = cell->type;
    if (type == "b") {
        types.boolean = true;
        return std::string("<b v=\"") + (raw == "1" || raw == "true" ? "1" : "0") + "\"/>";
    }
    if (type == "e") {
        types.error = true;
        return "<e v=\"" + spreadsheetAttribute(raw) + "\"/>";
    }
    if (type == "d") {
        types.date = true;
        return "<d v=\"" + spreadsheetAttribute(raw) + "\"/>";
    }
    double number = 0;
    // Only untyped and "n" cells are tried as numbers: a string cell holding 007 stays the text
    // 007. A numeric cell whose text does not parse falls through and is recorded as text.
    if ((type.empty() || type == "n") && parseStoredNumber(raw, number)) {
        types.addNumber(number);
        return "<n v=\"" + formatStoredNumber(number) + "\"/>";
    }
    types.addText(raw);
    return "<s v=\"" + spreadsheetAttribute(raw) + "\"/>";
}

// The empty item is written as a missing value, matching the rule that empty text in rowItems is
// the blank item.
std::string itemValue(const std::string& item) {
    return item.empty() ? "<m/>" : "<s v=\"" + spreadsheetAttribute(item) + "\"/>";
}

// Both vectors are indexed by field. The row field's entry in types keeps its defaults, because
// its shared items are built from the request instead.
struct Cache {
    std::vector<std::string> fieldNames;
    std::vector<FieldTypes> types;
    std::string records;
    size_t recordCount = 0;
};

// Walks the source once: the header row names the fields, every other row is one record. The
// row field's values are written as indexes into its items.
Cache buildCache(RangeCells& source, const PivotRequest& request) {
    const CellRange& range = source.range();
    const size_t fields = static_cast<size_t>(range.last.column - range.first.column + 1);
    // Maps each item's text to its position, so North and South as items give 0 and 1. If a text
    // were listed twice, emplace would keep the first position.
    std::map<std::string, size_t> itemIndex;
    for (size_t i = 0; i < request.rowItems.size(); ++i)
        itemIndex.emplace(request.rowItems[i], i);

    Cache cache;
    cache.fieldNames.resize(fields);
    cache.types.resize(fields);
    // The walk also visits rows the sheet does not store. Each such row below the header is still
    // a record and is counted, so the total is the number of rows in the range less one.
    source.forEachRow([&](int64_t row, const std::vector<CellData>& cells) {
        // A column without a header cell keeps the empty name it got from resize.
        if (row == range.first.row) {
            for (const CellData& cell : cells)
                cache.fieldNames[static_cast<size_t>(cell.position.column - range.first.column)] =
                    source.display(cell);
            return;
        }
        ++cache.recordCount;
        cache.records += "<r>";
        for (int64_t column = range.first.column; column <= range.last.column; ++column) {
            const CellData* cell = RangeCells::find(cells, column);
            if (column == request.rowColumn) {
                // Looked up by displayed text, because the items are displayed values. A missing
                // cell is looked up as empty text, so a gap in this column needs the blank item in
                // the request or the build throws.
                const auto found = itemIndex.find(cell != nullptr ? source.display(*cell) : "");
                if (found == itemIndex.end())
                    throw Error("数据透视表的行字段缺少单元格 " + cellName({row, column}) +
                                " 的值。");
                cache.records += "<x v=\"" + std::to_string(found->second) + "\"/>";
                continue;
            }
            // With a range starting at column 3, column 5 is field 2.
            const size_t field = static_cast<size_t>(column - range.first.column);
            cache.records += recordValue(source, cell, cache.types[field]);
        }
        cache.records += "</r>";
    });
    return cache;
}

// recordsId must be the id of the relationship from the definition part to the records part. The
// fields are written in column order, since the table refers to them by position.
std::string definitionXml(const Cache& cache, const PivotRequest& request, const CellRange& range,
                          const std::string& recordsId) {
    std::string xml(kXmlDeclaration);
    xml += "<pivotCacheDefinition xmlns=\"" + std::string(kSpreadsheetNamespace) + "\" xmlns:r=\"" +
           std::string(kRelationshipNamespace) + "\" r:id=\"" + recordsId +
           "\" refreshOnLoad=\"1\" createdVersion=\"3\" refreshedVersion=\"3\" "
           "minRefreshableVersion=\"3\" recordCount=\"" +
           std::to_string(cache.recordCount) +
           "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"" + cellName(range.first) +
           ":" + cellName(range.last) + "\" sheet=\"" + spreadsheetAttribute(request.sourceSheet) +
           "\"/></cacheSource><cacheFields count=\"" + std::to_string(cache.fieldNames.size()) +
           "\">";
    for (size_t i = 0; i < cache.fieldNames.size(); ++i) {
        xml += "<cacheField name=\"" + spreadsheetAttribute(cache.fieldNames[i]) +
               "\" numFmtId=\"0\">";
        // Other fields declare only their types, because their values stand directly in the
        // records. The row field has to list its items, because its records hold indexes.
        if (range.first.column + static_cast<int64_t>(i) != request.rowColumn) {
            xml += cache.types[i].sharedItems() + "</cacheField>";
            continue;
        }
        const bool blank = std::find(request.rowItems.begin(), request.rowItems.end(), "") !=
                           request.rowItems.end();
        const bool longText =
            std::any_of(request.rowItems.begin(), request.rowItems.end(),
                        [](const std::string& item) { return item.size() > kShortTextLimit; });
        xml += std::string("<sharedItems") + (blank ? " containsBlank=\"1\"" : "") +
               (longText ? " longText=\"1\"" : "") + " count=\"" +
               std::to_string(request.rowItems.size()) + "\">";
        // The order must stay that of rowItems: the indexes in the records and in the table's item
        // list both point into this list.
        for (const std::string& item : request.rowItems)
            xml += itemValue(item);
        xml += "</sharedItems></cacheField>";
    }
    return xml + "</cacheFields></pivotCacheDefinition>";
}

std::string recordsXml(const Cache& cache) {
    return std::string(kXmlDeclaration) + "<pivotCacheRecords xmlns=\"" +
           std::string(kSpreadsheetNamespace) + "\" xmlns:r=\"" +
           std::string(kRelationshipNamespace) + "\" count=\"" + std::to_string(cache.recordCount) +
           "\">" + cache.records + "</pivotCacheRecords>";
}

// Lays out the table on its sheet. cacheId must be the id under which the workbook lists the
// cache, as that ties the table to its data.
std::string tableXml(const PivotRequest& request, const CellRange& range, int64_t cacheId) {
    const size_t items = request.rowItems.size();
    // Three items give A1:B5: the header in row 1, items in rows 2 to 4 and the total in row 5.
    const std::string location =
        "A1:" + cellName({static_cast<int64_t>(items) + 2, 2}); // header, items, grand total
    std::string xml(kXmlDeclaration);
    xml += "<pivotTableDefinition xmlns=\"" + std::string(kSpreadsheetNamespace) + "\" name=\"" +
           spreadsheetAttribute(request.name) + "\" cacheId=\"" + std::to_string(cacheId) +
           "\" dataCaption=\"" + spreadsheetAttribute(request.dataCaption) +
           "\" grandTotalCaption=\"" + spreadsheetAttribute(request.grandTotalCaption) +
           "\" rowHeaderCaption=\"" + spreadsheetAttribute(request.rowHeaderCaption) +
           "\" applyNumberFormats=\"0\" applyBorderFormats=\"0\" applyFontFormats=\"0\" "
           "applyPatternFormats=\"0\" applyAlignmentFormats=\"0\" "
           "applyWidthHeightFormats=\"1\" updatedVersion=\"3\" minRefreshableVersion=\"3\" "
           "createdVersion=\"3\" useAutoFormatting=\"1\" itemPrintTitles=\"1\" indent=\"0\" "
           "outline=\"1\" outlineData=\"1\" rowGrandTotals=\"1\" colGrandTotals=\"1\">"
           "<location ref=\"" +
           location + "\" firstHeaderRow=\"1\" firstDataRow=\"1\" firstDataCol=\"1\"/>";

    // There is one pivotField per source column, in the same order and number as the cacheFields
    // of the definition.
    xml += "<pivotFields count=\"" + std::to_string(range.last.column - range.first.column + 1) +
           "\">";
    for (int64_t column = range.first.column; column <= range.last.column; ++column) {
        if (column == request.rowColumn) {
            xml += "<pivotField axis=\"axisRow\" showAll=\"0\" defaultSubtotal=\"0\"><items "
                   "count=\"" +
                   std::to_string(items) + "\">";
            // Each x is an index into the row field's shared items. Counting straight up keeps the
            // order of the request.
            for (size_t i = 0; i < items; ++i)
                xml += "<item x=\"" + std::to_string(i) + "\"/>";
            xml += "</items></pivotField>";
        } else if (column == request.dataColumn) {
            xml += "<pivotField dataField=\"1\" showAll=\"0\"/>";
        } else {
            xml += "<pivotField showAll=\"0\"/>";
        }
    }
    // The field reference is zero-based: row column 4 in a range starting at column 3 gives 1.
    xml += "</pivotFields><rowFields count=\"1\"><field x=\"" +
           std::to_string(request.rowColumn - range.first.column) + "\"/></rowFields>";

    xml += "<rowItems count=\"" + std::to_string(items + 1) + "\">";
    // The first entry omits v because it defaults to 0. Two items give an x without v, an x with v
    // 1, and then the grand total, which is why the count is items + 1.
    for (size_t i = 0; i < items; ++i)
        xml += i == 0 ? "<i><x/></i>" : "<i><x v=\"" + std::to_string(i) + "\"/></i>";
    xml += "<i t=\"grand\"><x/></i></rowItems><colItems count=\"1\"><i/></colItems>";

    // fld is a field offset like the row field's reference, not a sheet column.
    xml += "<dataFields count=\"1\"><dataField name=\"" +
           spreadsheetAttribute(request.dataFieldName) + "\" fld=\"" +
           std::to_string(request.dataColumn - range.first.column) + "\" subtotal=\"" +
           (request.function == PivotFunction::Sum ? "sum" : "count") +
           "\" baseField=\"0\" baseItem=\"0\"/></dataFields>";
    xml += "<pivotTableStyleInfo name=\"" + spreadsheetAttribute(request.styleName) +
           "\" showRowHeaders=\"1\" showColHeaders=\"1\" showRowStripes=\"0\" "
           "showColStripes=\"0\" showLastColumn=\"1\"/></pivotTableDefinition>";
    return xml;
}

} // namespace

void insertPivotTable(Workbook& workbook, RangeCells& source, const std::string& sheetPart,
                      const PivotRequest& request) {
    // Built before the package is touched, so a row value missing from the items throws while no
    // part has been added yet.
    const Cache cache = buildCache(source, request);
    Package& package = workbook.package();
    const std::string folder = folderOf(workbook.workbookPart());
    const std::string definition =
        unusedPartName(package, folder + "pivotCache/pivotCacheDefinition", ".xml");
    const std::string records =
        unusedPartName(package, folder + "pivotCache/pivotCacheRecords", ".xml");
    const std::string table = unusedPartName(package, folder + "pivotTables/pivotTable", ".xml");

    // The records go first because the definition's XML carries the relationship id returned here.
    // The definition's name is already chosen, so it can serve as the source.
    const std::string recordsId =
        addRelatedPart(package, definition, records, "pivotCacheRecords",
                       spreadsheetContentType("pivotCacheRecords"), recordsXml(cache));
    const std::string definitionId =
        addRelatedPart(package, workbook.workbookPart(), definition, "pivotCacheDefinition",
                       spreadsheetContentType("pivotCacheDefinition"),
                       definitionXml(cache, request, source.range(), recordsId));
    // The workbook lists the cache by the relationship id just made, and the id returned here goes
    // into the table's XML.
    const int64_t cacheId = workbook.addPivotCache(definitionId);
    addRelatedPart(package, sheetPart, table, "pivotTable", spreadsheetContentType("pivotTable"),
                   tableXml(request, source.range(), cacheId));
    // The definition part already exists, so only a relationship is added, giving the table its
    // own link to the cache.
    Relationships(package, table).add(relationshipType("pivotCacheDefinition"), definition);
}

} // namespace xlsx
