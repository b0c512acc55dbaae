/*
 * Converts between column numbers and letters, parses typed A1 addresses and picks the text shown
 * for a cell. parse() evens out case and outer blanks, splits at the first digit, then checks the
 * letters, the row and the column bound. A success carries the name rebuilt from the numbers.
 */
#include "WorkbookAddress.h"

namespace WorkbookAddress {

QString columnName(qint64 column) {
    QString name;
    qint64 n = column;
    while (n >= 1) {
        // This numbering has no zero digit, so each round takes one off first: 28 gives c = 27,
        // letter B and n = 1, then c = 0 and letter A, making AB.
        const qint64 c = n - 1;
        name.prepend(QChar(u'A' + static_cast<char16_t>(c % 26)));
        n = c / 26;
    }
    return name;
}

qint64 columnNumber(const QString& letters) {
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    qint64 number = 0;
    for (const QChar ch : letters) {
        if (ch < u'A' || ch > u'Z')
            return 0;
        // AB gives 1, then 1 * 26 + 2 = 28. Three letters can reach 18278 (ZZZ), beyond the sheet,
        // so callers check the bound themselves.
        number = number * 26 + (ch.unicode() - u'A' + 1);
    }
    return number;
}

QString cellName(Position position) {
    return columnName(position.column) + QString::number(position.row);
}

std::variant<Address, QString> parse(const QString& typed) {
    const QString text = typed.trimmed().toUpper();
    qsizetype digit = 0;
    while (digit < text.size() && !(text[digit] >= u'0' && text[digit] <= u'9'))
        ++digit;
    if (digit == text.size())
        return malformedAddress;
    const qint64 column = columnNumber(text.left(digit));
    if (column == 0)
        return malformedAddress;
    // Digits only: toLongLong alone would also take a sign or surrounding blanks.
    const QString rowText = text.mid(digit);
    for (const QChar ch : rowText)
        if (ch < u'0' || ch > u'9')
            return malformedAddress;
    bool ok = false;
    const qint64 row = rowText.toLongLong(&ok);
    if (!ok || row < 1 || row > sheetRows)
        return malformedAddress;
    // XFE1 is well formed, but its column is 16385, one too far, so it gets a sentence of its own.
    if (column > sheetColumns)
        return outsideSheet;
    const Position position{row, column};
    return Address{position, cellName(position)};
}

QString formulaText(const WorkbookEngine::Cell& cell) {
    if (!cell.formula || cell.formula->isEmpty())
        return {};
    return cell.formula->startsWith(u'=') ? *cell.formula : u'=' + *cell.formula;
}

QString displayText(const WorkbookEngine::Cell& cell) {
    return cell.value.isEmpty() ? formulaText(cell) : cell.value;
}

} // namespace WorkbookAddress
