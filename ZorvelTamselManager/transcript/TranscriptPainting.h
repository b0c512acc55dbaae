#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// Fills for views that grow while an answer streams. Qt's raster engine hands a fill of more than
// about a hundred pixel rows to its thread pool and waits for it: on a busy machine that wait,
// not the drawing, is what a frame costs. These fill tall areas as strips of fewer rows and
// smooth only the rows of rounded corners, which gives the same pixels on the painting thread.
namespace TranscriptPainting {

// Fills `rect` with `colour`, strip by strip.
void fillTall(QPainter& p, const QRect& rect, const QColor& colour);

// Fills the rows `top` to `bottom` (exclusive) of a rectangle `width` by `height` whose corners
// are rounded with `radius`.
void fillRounded(QPainter& p, int top, int bottom, QSize size, qreal radius, const QColor& colour);

// Draws the 1-pixel line just inside the edge of that rounded rectangle, along the same rows.
void strokeRounded(QPainter& p, int top, int bottom, QSize size, qreal radius,
                   const QColor& colour);

} // namespace TranscriptPainting
