#pragma once

#include "WorkbookEngine.h"

#include <QString>

#include <variant>

// A1 cell names and the sheet's bounds, as the workbook editor reads and writes them.
namespace WorkbookAddress {

inline constexpr qint64 sheetRows = 1048576;
inline constexpr qint64 sheetColumns = 16384;
inline constexpr qint64 pageRows = 40;
inline constexpr qint64 pageColumns = 16;
// The last first row and first column a full page can have.
inline constexpr qint64 lastPageRow = sheetRows - pageRows + 1;
inline constexpr qint64 lastPageColumn = sheetColumns - pageColumns + 1;

inline const QString malformedAddress = QStringLiteral("请输入 A1 格式的单元格地址。");
inline const QString outsideSheet = QStringLiteral("单元格超出工作表范围。");

// A cell of the sheet, both coordinates counted from 1.
struct Position {
    qint64 row = 1;
    qint64 column = 1;
    bool operator==(const Position&) const = default;
};

// Column letters in bijective base 26 (1 is A, 27 is AA); empty below 1.
QString columnName(qint64 column);
// The number of 1 to 3 capital letters; 0 when `letters` is not that.
qint64 columnNumber(const QString& letters);
// The canonical A1 name of a position, e.g. "C12".
QString cellName(Position position);

// A typed cell address: the cell, or the sentence that refuses it.
struct Address {
    Position position;
    QString name; // canonical: "A01" becomes "A1"
};
std::variant<Address, QString> parse(const QString& typed);

// The stored formula with a leading "=", or empty when the cell has none (or an empty one).
QString formulaText(const WorkbookEngine::Cell& cell);
// What the grid shows for a cell: its value, else its formula, else nothing.
QString displayText(const WorkbookEngine::Cell& cell);

} // namespace WorkbookAddress
