/*
 * Holds a table from symbol name to a small function that paints that symbol with QPainter calls
 * in a 16 by 16 coordinate box. The painter's transform decides the real size, so the coordinates
 * here are units of that box, not pixels. Black is only a marker for covered area: SymbolEngine in
 * Symbols.cpp keeps the alpha of what is painted and replaces the colour. Lookups through find and
 * names read the same table, which is built once and not changed afterwards.
 */
#include "SymbolDrawings.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

// In box units, so it scales with the icon. Half of it, 0.75, falls outside each outlined shape: a
// line at 1.5 reaches 0.75, still inside the box.
constexpr qreal stroke = 1.5;

// Sets the brush as well as the pen, so shapes drawn afterwards are outlines. A drawing that wants
// a filled shape has to set its brush after this call.
void pen(QPainter& p, qreal width = stroke) {
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Leaves the line open and unfilled; a caller that wants a closed outline repeats the first point
// or uses a path.
void polyline(QPainter& p, std::initializer_list<QPointF> points) {
    p.drawPolyline(points.begin(), int(points.size()));
}

// The order of the points matters: the tip goes in the middle, so the two arms meet there in one
// round join.
void chevron(QPainter& p, QPointF a, QPointF tip, QPointF b) {
    polyline(p, {a, tip, b});
}

// The tail starts and ends inside the body, at (3.5, 10) and (7.5, 11), so that uniting the two
// leaves one contour. Adding both to a single path would show the body's edge running across the
// tail when it is outlined.
QPainterPath bubble() {
    QPainterPath body;
    body.addRoundedRect(QRectF(1.5, 2, 13, 9.5), 4, 4);
    QPainterPath tail;
    tail.moveTo(3.5, 10);
    tail.lineTo(2.5, 14.5);
    tail.lineTo(7.5, 11);
    tail.closeSubpath();
    return body.united(tail);
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. Adding an entry here is enough for names and find to report it.
const QHash<QString, SymbolDrawings::Drawing>& drawings() {
    static const QHash<QString, SymbolDrawings::Drawing> table = {
        {QStringLiteral("tray.full"),
         [](QPainter& p) {
             pen(p);
             polyline(p, {{1.5, 9}, {5, 9}, {6, 10.5}, {10, 10.5}, {11, 9}, {14.5, 9}});
             p.drawRoundedRect(QRectF(1.5, 6, 13, 8.5), 1.5, 1.5);
             p.drawLine(QPointF(4, 1.5), QPointF(12, 1.5));
             p.drawLine(QPointF(3, 3.75), QPointF(13, 3.75));
         }},
        {QStringLiteral("slider.horizontal.3"),
         [](QPainter& p) {
             pen(p);
             const qreal rows[] = {3, 8, 13};
             const qreal knobs[] = {10.5, 5, 9.5};
             for (int i = 0; i < 3; ++i) {
                 p.drawLine(QPointF(1.5, rows[i]), QPointF(14.5, rows[i]));
                 p.setBrush(Qt::black);
                 p.drawEllipse(QPointF(knobs[i], rows[i]), 1.9, 1.9);
                 p.setBrush(Qt::NoBrush);
             }
         }},
        {QStringLiteral("xmark.circle"),
         [](QPainter& p) {
             pen(p);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
             p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
         }},
        {QStringLiteral("xmark.circle.fill"),
         [](QPainter& p) {
             // With no pen the disc is exactly 7 in radius, from 1 to 15. The outlined circle has
             // radius 6.5 plus half a stroke, 7.25 in all.
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawEllipse(QPointF(8, 8), 7, 7);
             // The cross is erased from the disc rather than painted on it. A cross in another
             // colour would disappear when the whole shape is tinted, while a transparent one
             // stays visible. The mode is still set when the function returns, so the caller must
             // choose its own before painting more.
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             pen(p);
             p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
             p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
         }},
        {QStringLiteral("arrow.right"),
         [](QPainter& p) {
             pen(p, 1.75);
             // The shaft ends at the chevron's tip, so the two strokes merge into one point.
             p.drawLine(QPointF(2.5, 8), QPointF(13, 8));
             chevron(p, {8.5, 3.5}, {13, 8}, {8.5, 12.5});
         }},
        {QStringLiteral("arrow.up"),
         [](QPainter& p) {
             pen(p, 1.75);
             p.drawLine(QPointF(8, 13.5), QPointF(8, 3));
             chevron(p, {3.5, 7.5}, {8, 3}, {12.5, 7.5});
         }},
        {QStringLiteral("arrow.down.to.line"),
         [](QPainter& p) {
             pen(p);
             p.drawLine(QPointF(8, 1.5), QPointF(8, 10.5));
             chevron(p, {4, 6.5}, {8, 10.5}, {12, 6.5});
             p.drawLine(QPointF(2.5, 14), QPointF(13.5, 14));
         }},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"),
         [](QPainter& p) {
             pen(p);
             chevron(p, {5, 4}, {1.5, 8}, {5, 12});
             chevron(p, {11, 4}, {14.5, 8}, {11, 12});
             p.drawLine(QPointF(9.5, 2.5), QPointF(6.5, 13.5));
         }},
        {QStringLiteral("waveform.path"),
         [](QPainter& p) {
             pen(p);
             polyline(p,
                      {{1, 8}, {3, 5}, {5, 11}, {7, 2}, {9, 14}, {11, 4.5}, {13, 10.5}, {15, 8}});
         }},
        {QStringLiteral("bubble.left"),
         [](QPainter& p) {
             pen(p);
             p.drawPath(bubble());
         }},
        {QStringLiteral("bubble.left.fill"),
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawPath(bubble());
         }},
        {QStringLiteral("chevron.up.chevron.down"),
         [](QPainter& p) {
             pen(p);
             chevron(p, {4.5, 6}, {8, 2.5}, {11.5, 6});
             chevron(p, {4.5, 10}, {8, 13.5}, {11.5, 10});
         }},
        {QStringLiteral("archivebox"),
         [](QPainter& p) {
             pen(p);
             // The lid's lower edge, 2 + 3.5 = 5.5, is the body's upper edge, so the two outlines
             // share one line instead of showing a double one.
             p.drawRoundedRect(QRectF(1.5, 2, 13, 3.5), 1, 1);
             p.drawRoundedRect(QRectF(2.5, 5.5, 11, 8.5), 1, 1);
             p.drawLine(QPointF(6, 8.5), QPointF(10, 8.5));
         }},
        {QStringLiteral("square.and.pencil"),
         [](QPainter& p) {
             pen(p);
             // A square open at its top right, where the pencil comes in.
             polyline(p, {{8, 2.5},
                          {4, 2.5},
                          {2.5, 4},
                          {2.5, 12},
                          {4, 13.5},
                          {12, 13.5},
                          {13.5, 12},
                          {13.5, 8}});
             QPainterPath pencil;
             pencil.moveTo(12.2, 1.6);
             pencil.lineTo(14.4, 3.8);
             pencil.lineTo(8.2, 10);
             pencil.lineTo(5.6, 10.4);
             pencil.lineTo(6, 7.8);
             pencil.closeSubpath();
             // The pen is still set, so the pencil is filled and also outlined, which makes it
             // 0.75 larger on every side.
             p.setBrush(Qt::black);
             p.drawPath(pencil);
         }},
        {QStringLiteral("globe"),
         [](QPainter& p) {
             pen(p, 1.25);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             p.drawEllipse(QPointF(8, 8), 2.75, 6.5);
             p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
             // At this height the circle's centre line is about 5.6 from the middle, at x = 2.4
             // and 13.6. Ending at 2.6 and 13.4 keeps the round caps within the ring's stroke.
             p.drawLine(QPointF(2.6, 4.75), QPointF(13.4, 4.75));
             p.drawLine(QPointF(2.6, 11.25), QPointF(13.4, 11.25));
         }},
        {QStringLiteral("arrow.down"),
         [](QPainter& p) {
             pen(p, 1.75);
             p.drawLine(QPointF(8, 2.5), QPointF(8, 13));
             chevron(p, {3.5, 8.5}, {8, 13}, {12.5, 8.5});
         }},
        {QStringLiteral("arrow.up.right"),
         [](QPainter& p) {
             pen(p, 1.75);
             p.drawLine(QPointF(3.5, 12.5), QPointF(12, 4));
             polyline(p, {{5.5, 3.5}, {12.5, 3.5}, {12.5, 10.5}});
         }},
        {QStringLiteral("checkmark.circle"),
         [](QPainter& p) {
             pen(p);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             polyline(p, {{5, 8.25}, {7.25, 10.5}, {11, 5.75}});
         }},
        {QStringLiteral("arrow.down.circle"),
         [](QPainter& p) {
             pen(p);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             p.drawLine(QPointF(8, 4.5), QPointF(8, 11));
             chevron(p, {5.25, 8.5}, {8, 11.25}, {10.75, 8.5});
         }},
        {QStringLiteral("info.circle"),
         [](QPainter& p) {
             pen(p);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             p.drawLine(QPointF(8, 7.25), QPointF(8, 11.5));
             // Drops the pen so that the dot keeps its radius of 1; a stroke would widen it to
             // 1.75.
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawEllipse(QPointF(8, 4.9), 1, 1);
         }},
        {QStringLiteral("square.grid.2x2"),
         [](QPainter& p) {
             pen(p, 1.4);
             // Squares 5 wide at 2 and 9 leave a gap of 2, of which the 1.4 stroke takes 0.7 from
             // each side, so 0.6 stays clear.
             for (const qreal x : {2.0, 9.0})
                 for (const qreal y : {2.0, 9.0})
                     p.drawRoundedRect(QRectF(x, y, 5, 5), 1.2, 1.2);
         }},
        {QStringLiteral("macwindow"),
         [](QPainter& p) {
             pen(p);
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             p.drawLine(QPointF(1.5, 5.75), QPointF(14.5, 5.75));
         }},
        {QStringLiteral("person"),
         [](QPainter& p) {
             pen(p);
             p.drawEllipse(QPointF(8, 4.75), 3, 3);
             QPainterPath shoulders;
             shoulders.moveTo(2.5, 14.5);
             // The control points at 9.5 only pull the curve: its top is at 10.75, clear of the
             // head, which ends at 8.5 with its stroke.
             shoulders.cubicTo(2.5, 9.5, 13.5, 9.5, 13.5, 14.5);
             p.drawPath(shoulders);
         }},
    };
    return table;
}

} // namespace

namespace SymbolDrawings {

// The order is that of the hash, so it is arbitrary.
QStringList names() {
    return drawings().keys();
}

// An unknown name gives a default-constructed function and adds nothing to the table; test the
// result before calling it, since calling an empty std::function throws.
Drawing find(const QString& name) {
    return drawings().value(name);
}

} // namespace SymbolDrawings
