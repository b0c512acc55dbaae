/*
 * Parses CSV text in one pass, character by character, and stops once the requested number of
 * records is complete. Two flags carry the state between characters: whether a quoted field is
 * open, and whether the current field has begun.
 */
#include "CsvPage.h"

#include <QString>

namespace CsvPage {

QList<QStringList> read(const QByteArray& bytes, int rows, int columns) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> page;
    if (rows <= 0 || columns <= 0)
        return page;
    QStringList record;
    QString field;
    bool quoted = false;
    // Stays true after a closing quote, so a quote opens quoting only at the start of a field:
    // ab"c keeps its quote as text.
    bool fieldStarted = false;
    auto endField = [&] {
        // Surplus fields are parsed but dropped, since the record's end must still be found.
        if (record.size() < columns)
            record.append(field);
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&] {
        endField();
        page.append(record);
        record.clear();
    };
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length && page.size() < rows; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < length && text.at(i + 1) == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n' || c == u'\r') {
            // CR LF is consumed as one break; otherwise the LF would add a record holding one
            // empty field, as a blank line does.
            if (c == u'\r' && i + 1 < length && text.at(i + 1) == u'\n')
                ++i;
            endRecord();
        } else {
            field.append(c);
            fieldStarted = true;
        }
    }
    // A last record without its line break.
    if (page.size() < rows && (fieldStarted || !field.isEmpty() || !record.isEmpty()))
        endRecord();
    return page;
}

} // namespace CsvPage
