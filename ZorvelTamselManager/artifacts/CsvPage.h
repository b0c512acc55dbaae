#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The first page of a comma-separated file, for a preview table: at most `rows` records of at
// most `columns` fields. Quoted fields may hold commas, doubled quotes and line breaks; a record
// ends at LF, CR LF or a lone CR outside quotes. Bytes are read as UTF-8 (a leading byte-order
// mark is dropped, invalid sequences become U+FFFD). Never fails: an unclosed quote runs to the
// end.
namespace CsvPage {

QList<QStringList> read(const QByteArray& bytes, int rows = 40, int columns = 16);

} // namespace CsvPage
