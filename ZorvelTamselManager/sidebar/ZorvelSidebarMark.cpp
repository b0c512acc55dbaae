/*
 * Draws a logo whose points are all fractions of the size passed to the static `paint()`, which
 * works with any painter; the widget's paint event passes its own size.
 */
#include "ZorvelSidebarMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

ZorvelSidebarMark::ZorvelSidebarMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ZorvelSidebarMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZorvelSidebarMark::paint(QPainter& p, const QSizeF& size) {
    const qreal w = size.width();
    const qreal h = size.height();
    // The painter is the caller's, so its pen and render hints are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QLinearGradient blue(QPointF(0, 0), QPointF(w, h));
    blue.setColorAt(0, QColor::fromRgbF(0.54f, 0.64f, 1.0f));
    blue.setColorAt(0.5, QColor::fromRgbF(0.32f, 0.39f, 0.95f));
    blue.setColorAt(1, QColor::fromRgbF(0.22f, 0.23f, 0.77f));
    QPainterPath square;
    // Both radii come from the width, so the corners stay circular when the height differs.
    square.addRoundedRect(QRectF(0, 0, w, h), 0.27 * w, 0.27 * w);
    p.fillPath(square, blue);

    QPainterPath stroke;
    // Top and bottom edges are both 0.19 of the width, which makes the slanted sides parallel.
    stroke.moveTo(0.21 * w, 0.77 * h);
    stroke.lineTo(0.42 * w, 0.24 * h);
    stroke.lineTo(0.61 * w, 0.24 * h);
    stroke.lineTo(0.40 * w, 0.77 * h);
    stroke.closeSubpath();
    p.fillPath(stroke, Qt::white);

    QPainterPath wing;
    wing.moveTo(0.55 * w, 0.55 * h);
    wing.lineTo(0.67 * w, 0.24 * h);
    wing.lineTo(0.84 * w, 0.24 * h);
    wing.lineTo(0.78 * w, 0.40 * h);
    // The control point rounds off the lower right corner.
    wing.quadTo(QPointF(0.72 * w, 0.55 * h), QPointF(0.60 * w, 0.55 * h));
    wing.closeSubpath();
    p.fillPath(wing, QColor::fromRgbF(1, 1, 1, 0.85f));
    p.restore();
}

void ZorvelSidebarMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QSizeF(size()));
}
