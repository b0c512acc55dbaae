/*
 * Presents a terminal view's rows to Qt's accessibility framework as one run of text. Once the
 * factory is registered, Qt asks it for an interface by class name and then sends its queries to
 * the object returned. Offsets count QString units plus one for each row break, and the
 * conversions to and from cursor, cell and point walk the rows with that same arithmetic. No copy
 * of the text is kept here, so an offset holds only until the screen changes.
 */
#include "TerminalAccessible.h"

#include "TerminalView.h"

#include <QStringList>

namespace {

QAccessibleInterface* create(const QString& className, QObject* object) {
    // The widget check has to come before the static_cast, which checks nothing itself. A null
    // answer leaves the object to Qt's other factories.
    if (className == QLatin1String("TerminalView") && object && object->isWidgetType())
        return new TerminalAccessible(static_cast<TerminalView*>(object));
    return nullptr;
}

} // namespace

TerminalAccessible::TerminalAccessible(TerminalView* view)
    : QAccessibleWidget(view, QAccessible::Terminal) {}

void TerminalAccessible::install() {
    // A static local is initialised once, so later calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(create);
        return true;
    }();
    Q_UNUSED(installed);
}

TerminalView* TerminalAccessible::view() const {
    return static_cast<TerminalView*>(widget());
}

void* TerminalAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The void pointer loses its type, so `this` must first be converted to the text base, which
    // lies at another address than the first base.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TerminalAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

int TerminalAccessible::cursorPosition() const {
    const QStringList rows = view()->terminal().snapshot().rows;
    const TerminalScreen::Cursor cursor = view()->terminal().screen().cursor();
    int offset = 0;
    for (int row = 0; row < cursor.row && row < rows.size(); ++row)
        offset += int(rows[row].size()) + 1;
    // A cursor beyond its row's text counts as the row's end. Rows "ab" and "cde" with the cursor
    // at row 1, column 2 give 2 + 1 + 2 = 5.
    if (cursor.row < rows.size())
        offset += qMin(cursor.column, int(rows[cursor.row].size()));
    return offset;
}

QString TerminalAccessible::text(int startOffset, int endOffset) const {
    const QString all = view()->visibleText();
    // A negative or too large end means the end of the text. It is settled first because it is the
    // upper bound for the start: text(8, 3) becomes an empty range at 3.
    if (endOffset < 0 || endOffset > all.size())
        endOffset = int(all.size());
    startOffset = qBound(0, startOffset, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
}

int TerminalAccessible::characterCount() const {
    return int(view()->visibleText().size());
}

QPoint TerminalAccessible::place(int offset) const {
    const QStringList rows = view()->terminal().snapshot().rows;
    int row = 0;
    // An offset equal to the row's length stays on that row, just after its last character. With
    // "ab" and "cde", offset 2 is row 0, column 2, and offset 3 is row 1, column 0.
    while (row + 1 < rows.size() && offset > rows[row].size()) {
        offset -= int(rows[row].size()) + 1;
        ++row;
    }
    return QPoint(qMax(0, offset), row);
}

QRect TerminalAccessible::characterRect(int offset) const {
    // Columns count cells, so this is exact for text of single-width characters.
    const QPoint at = place(offset);
    const QRect cell = view()->cellRect(at.y(), at.x());
    return QRect(view()->mapToGlobal(cell.topLeft()), cell.size());
}

int TerminalAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = view()->mapFromGlobal(point);
    const QRect cell = view()->cellRect(0, 0);
    // Besides the division by zero, this stops negative points: integer division rounds towards
    // zero, so -3 / 16 would pass for row 0.
    if (cell.width() <= 0 || cell.height() <= 0 || local.x() < 0 || local.y() < 0)
        return -1;
    const QStringList rows = view()->terminal().snapshot().rows;
    const int row = local.y() / cell.height();
    if (row >= rows.size())
        return -1;
    int offset = 0;
    for (int r = 0; r < row; ++r)
        offset += int(rows[r].size()) + 1;
    // A point to the right of the text lands on the row's end.
    return offset + qMin(local.x() / cell.width(), int(rows[row].size()));
}

QString TerminalAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return QString();
}
