/*
 * Judges a file by its name alone: the extension picks the LibreOffice part that reads it, and
 * that part picks the PDF export filter. A name without a listed extension falls to Family::none,
 * for which the filter text is empty.
 */
#include "OfficeFormat.h"

#include <QStringList>

namespace OfficeFormat {

QString extension(const QString& fileName) {
    const QString name = fileName.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place marks a hidden file, not an extension, so ".docx" gives an empty string
    // while "/a/Report.v2.XLSX" gives "xlsx".
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

Family family(const QString& fileName) {
    static const QStringList workbooks = {QStringLiteral("xlsx"), QStringLiteral("xlsm"),
                                          QStringLiteral("xls"), QStringLiteral("ods")};
    static const QStringList documents = {QStringLiteral("docx"), QStringLiteral("doc"),
                                          QStringLiteral("odt"), QStringLiteral("rtf")};
    static const QStringList presentations = {QStringLiteral("pptx"), QStringLiteral("ppt"),
                                              QStringLiteral("odp")};
    const QString kind = extension(fileName);
    if (kind.isEmpty())
        return Family::none;
    if (workbooks.contains(kind))
        return Family::workbook;
    if (documents.contains(kind))
        return Family::document;
    if (presentations.contains(kind))
        return Family::presentation;
    return Family::none;
}

QString pdfFilter(Family family, int pages) {
    QString filter;
    switch (family) {
    case Family::workbook:
        filter = QStringLiteral("calc_pdf_Export");
        break;
    case Family::document:
        filter = QStringLiteral("writer_pdf_Export");
        break;
    case Family::presentation:
        filter = QStringLiteral("impress_pdf_Export");
        break;
    case Family::none:
        return {};
    }
    // A workbook with 20 pages gives
    // pdf:calc_pdf_Export:{"PageRange":{"type":"string","value":"1-20"}}.
    return QStringLiteral("pdf:%1:{\"PageRange\":{\"type\":\"string\",\"value\":\"1-%2\"}}")
        .arg(filter)
        .arg(pages);
}

} // namespace OfficeFormat
