/*
 * Draws a terminal screen cell by cell, then the cursor or the input method's composition on top.
 * The font is measured beforehand, and paint places every box at a multiple of that cell size.
 * Cells with the default background are not filled, so whatever the surface already holds shows
 * through there. The painter's font, pen and brush are not restored afterwards.
 */
#include "TerminalPainter.h"

#include "TerminalScreen.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

QColor colour(std::uint32_t rgb) {
    return QColor::fromRgb(QRgb(0xff000000u | rgb));
}

// The font is a copy, so the base font stays as it was. Weight changes only for bold, which leaves
// the base font's own weight elsewhere.
QFont styled(QFont font, const TerminalCell& cell) {
    if (cell.bold)
        font.setWeight(QFont::Bold);
    font.setItalic(cell.italic);
    font.setUnderline(cell.underline);
    font.setStrikeOut(cell.strike);
    return font;
}

} // namespace

TerminalPaintStyle TerminalPainter::styleFor(const QFont& font) {
    TerminalPaintStyle style;
    style.font = font;
    const QFontMetricsF metrics(font);
    // Whole pixels make neighbouring boxes meet without seams: an advance of 8.4 becomes 9, and
    // column 10 starts at exactly 90.
    style.cell =
        QSizeF(std::ceil(metrics.horizontalAdvance(QLatin1Char('M'))), std::ceil(metrics.height()));
    style.ascent = metrics.ascent();
    return style;
}

void TerminalPainter::paint(QPainter& painter, const TerminalScreen& screen,
                            const TerminalPaintStyle& style) {
    const qreal width = style.cell.width();
    const qreal height = style.cell.height();
    // Remembers the font last set, so that setFont runs only when the style changes between cells.
    QFont current = style.font;
    painter.setFont(current);

    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const TerminalCell cell = screen.cell(row, column);
            if (cell.width == 0) // covered by the wide character before it
                continue;
            // With cells 9 pixels wide, a wide character in column 3 gets a box from 27 to 45,
            // which includes the covered cell skipped above.
            const QRectF box(column * width, row * height, width * qMax(1, cell.width), height);
            if (!cell.defaultBackground)
                painter.fillRect(box, colour(cell.background));
            if (cell.text.isEmpty() || cell.text == QLatin1String(" "))
                continue;
            const QFont font = styled(style.font, cell);
            if (font != current) {
                current = font;
                painter.setFont(current);
            }
            painter.setPen(colour(cell.foreground));
            // drawText takes the baseline, not the top of the text, hence the ascent.
            painter.drawText(QPointF(box.left(), box.top() + style.ascent), cell.text);
        }
    }

    const TerminalScreen::Cursor cursor = screen.cursor();
    // A composition is shown even while the program hides its cursor.
    if (!cursor.visible && style.preedit.isEmpty())
        return;
    const TerminalCell under = screen.cell(cursor.row, cursor.column);
    const QRectF box(cursor.column * width, cursor.row * height, width * qMax(1, under.width),
                     height);
    if (!style.preedit.isEmpty()) {
        // The composition replaces the cursor until the input method commits it.
        painter.setFont(style.font);
        // The composition is drawn as one run off the grid, so its width is measured; it may cover
        // the cells that follow, and is at least one cell wide.
        const qreal textWidth = QFontMetricsF(style.font).horizontalAdvance(style.preedit);
        const QRectF area(box.topLeft(), QSizeF(qMax(textWidth, width), height));
        painter.fillRect(area, style.background);
        painter.setPen(colour(under.foreground));
        painter.drawText(QPointF(area.left(), area.top() + style.ascent), style.preedit);
        // One pixel up, because the bottom edge of a QRectF is already the top of the next row.
        painter.drawLine(area.bottomLeft() - QPointF(0, 1), area.bottomRight() - QPointF(0, 1));
        return;
    }
    if (style.focused) {
        // Foreground and background trade places, so the character stays readable on the solid
        // block.
        painter.fillRect(box, colour(under.foreground));
        if (!under.text.isEmpty()) {
            painter.setFont(styled(style.font, under));
            painter.setPen(colour(under.background));
            painter.drawText(QPointF(box.left(), box.top() + style.ascent), under.text);
        }
    } else {
        painter.setPen(colour(under.foreground));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps a one-pixel outline inside the cell: a box from 0 to 9 is
        // outlined from 0.5 to 8.5.
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}
