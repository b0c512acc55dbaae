/*
 * Paints rectangles and rounded shapes in short horizontal strips. A rounded shape is split into
 * its corner rows, drawn smoothed through a clip, and the straight rows between them, filled as
 * plain rectangles. Both halves work out the split from the same corner size, so they meet without
 * a gap or an overlap.
 */
#include "TranscriptPainting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Fewer rows than the raster engine shares out, even with a few spans per row.
constexpr int stripRows = 24;

// Runs `draw` smoothed and clipped to the rows of the rounded corners within `top` to `bottom`.
template <typename Draw>
void inCornerRows(QPainter& p, int top, int bottom, QSize size, qreal radius, Draw draw) {
    // One row more than the radius rounded up: a radius of 10 gives 11 rows at each end, and a
    // height of 100 leaves rows 11 to 88 to the plain fill.
    const int corner = int(std::ceil(radius)) + 1;
    const int height = size.height();
    const auto zone = [&](int from, int to) {
        from = std::max(from, top);
        to = std::min(to, bottom);
        if (to <= from)
            return;
        for (int y = from; y < to; y += stripRows) {
            p.save();
            p.setClipRect(QRect(0, y, size.width(), std::min(stripRows, to - y)));
            p.setRenderHint(QPainter::Antialiasing);
            draw();
            p.restore();
        }
    };
    // Corner zones that meet or overlap become one; painting shared rows twice would show with a
    // translucent colour.
    if (2 * corner >= height) {
        zone(0, height);
        return;
    }
    zone(0, corner);
    zone(height - corner, height);
}

// The rows between the corners, within `top` to `bottom`.
std::pair<int, int> middleRows(int top, int bottom, QSize size, qreal radius) {
    const int corner = int(std::ceil(radius)) + 1;
    if (2 * corner >= size.height())
        return {0, 0};
    return {std::max(top, corner), std::min(bottom, size.height() - corner)};
}

} // namespace

namespace TranscriptPainting {

void fillTall(QPainter& p, const QRect& rect, const QColor& colour) {
    // `bottom()` is the last row itself, hence the + 1 below: 50 rows become strips of 24, 24 and
    // 2.
    for (int y = rect.top(); y <= rect.bottom(); y += stripRows)
        p.fillRect(QRect(rect.left(), y, rect.width(), std::min(stripRows, rect.bottom() + 1 - y)),
                   colour);
}

void fillRounded(QPainter& p, int top, int bottom, QSize size, qreal radius, const QColor& colour) {
    const auto [from, to] = middleRows(top, bottom, size, radius);
    if (to > from)
        fillTall(p, QRect(0, from, size.width(), to - from), colour);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    inCornerRows(p, top, bottom, size, radius, [&] { p.fillPath(shape, colour); });
}

void strokeRounded(QPainter& p, int top, int bottom, QSize size, qreal radius,
                   const QColor& colour) {
    const auto [from, to] = middleRows(top, bottom, size, radius);
    if (to > from) {
        fillTall(p, QRect(0, from, 1, to - from), colour);
        fillTall(p, QRect(size.width() - 1, from, 1, to - from), colour);
    }
    inCornerRows(p, top, bottom, size, radius, [&] {
        p.setPen(QPen(colour, 1));
        p.setBrush(Qt::NoBrush);
        // A 1-pixel pen is centred on its path, so moving the path in by half a pixel makes it
        // cover exactly the outermost pixels.
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius - 0.5,
                          radius - 0.5);
    });
}

} // namespace TranscriptPainting
