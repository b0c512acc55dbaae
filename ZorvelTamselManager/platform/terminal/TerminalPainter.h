#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>

class QPainter;
class TerminalScreen;

// How the screen is drawn: one font in four styles on a grid of equal cells.
struct TerminalPaintStyle {
    QFont font;
    QSizeF cell;          // one cell in pixels
    qreal ascent = 0;     // from a cell's top to the baseline
    QColor background;    // where the program asks for no colour
    bool focused = false; // a solid cursor with focus, an outline without
    QString preedit;      // text an input method is composing, drawn at the cursor
};

namespace TerminalPainter {

// The cell size and baseline of `font`: cells as wide as one Latin character, as tall as a line.
TerminalPaintStyle styleFor(const QFont& font);

// Paints every visible cell in the program's colours, then the cursor and any composition.
void paint(QPainter& painter, const TerminalScreen& screen, const TerminalPaintStyle& style);

} // namespace TerminalPainter
