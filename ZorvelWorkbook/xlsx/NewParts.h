#pragma once

#include <string>
#include <string_view>

namespace xlsx {

class Package;

// Namespaces of the parts this layer writes. New parts are written in the transitional
// vocabulary, which every spreadsheet program reads.
inline constexpr std::string_view kSpreadsheetNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kStrictRelationshipNamespace =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view kDrawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kChartNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/chart";
inline constexpr std::string_view kSheetDrawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";

// The XML declaration that starts every new part.
inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The type URI of an office-document relationship of one kind ("worksheet", "chart", …).
std::string relationshipType(std::string_view kind);

// The content type of a spreadsheet part of one kind ("worksheet", "pivotTable", …).
std::string spreadsheetContentType(std::string_view kind);

// "<stem><n><extension>" with the smallest n from 1 that names neither a part of the package
// nor a relationships part left behind by one, so that nothing already there is taken over.
std::string unusedPartName(const Package& package, std::string_view stem,
                           std::string_view extension);

// Adds a new part: its bytes, its content type, and a relationship to it from `source`.
// Returns the relationship's id.
std::string addRelatedPart(Package& package, std::string_view source, std::string_view part,
                           std::string_view kind, std::string_view contentType,
                           std::string_view bytes);

} // namespace xlsx
