#pragma once

#include <QString>

// Which part of LibreOffice reads an office file, judged by its extension as the desktop judges
// a file's type, and how its first pages are asked for as PDF.
namespace OfficeFormat {

enum class Family { none, workbook, document, presentation };

// Workbooks (xlsx, xlsm, xls, ods), documents (docx, doc, odt, rtf) and presentations (pptx, ppt,
// odp), in any letter case; anything else (comma-separated text included) is none.
Family family(const QString& fileName);

// The extension of `fileName` in lower case, without the dot; empty when it has none.
QString extension(const QString& fileName);

// LibreOffice's `--convert-to` value: PDF through the family's own export filter, pages 1 to
// `pages` only (LibreOffice 7.4 takes the filter's options as JSON).
QString pdfFilter(Family family, int pages);

} // namespace OfficeFormat
