#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

// The ring a custom-drawn control shows while it holds the keyboard focus. Qt's styles draw a
// focus frame only on the controls they paint themselves, so the screen's own buttons would
// otherwise take the focus without a visible trace.
namespace FocusRing {

// The accent blue in light appearance; in dark appearance its lighter tint, which stays
// visible on the dark backgrounds.
QColor colour(bool dark);

// Strokes the ring just inside `area` with rounded corners of `radius` when `widget` has the
// focus and the keyboard moved it there; draws nothing otherwise.
// `inner`, when valid, is a second hairline just inside the ring, for controls filled with the
// accent themselves.
void paint(QPainter& painter, const QWidget* widget, const QRectF& area, qreal radius,
           const QColor& inner = QColor());
// The same over the whole widget.
void paint(QPainter& painter, const QWidget* widget, qreal radius);

constexpr qreal width = 2;

} // namespace FocusRing
