#include "FocusRing.h"

#include "Appearance.h"

#include <QPainter>
#include <QWidget>

namespace FocusRing {

QColor colour(bool dark) {
    return dark ? Appearance::rgb(0.65, 0.71, 1.0) : Appearance::rgb(0.24, 0.33, 0.85);
}

void paint(QPainter& painter, const QWidget* widget, const QRectF& area, qreal radius,
           const QColor& inner) {
    // Only focus the keyboard brought: a click, or the first control of a window taking the focus
    // when it opens, shows no ring (Qt marks the window when focus moved by Tab or a shortcut).
    if (!widget->hasFocus() || !widget->window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Full strength even inside a dimmed (disabled or pressed) control.
    painter.setOpacity(1.0);
    painter.setPen(QPen(colour(Appearance::isDark(widget->palette())), width));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = width / 2;
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset),
                            qMax<qreal>(0, radius - inset), qMax<qreal>(0, radius - inset));
    if (inner.isValid()) {
        const qreal in = width + 0.75;
        painter.setPen(QPen(inner, 1.5));
        painter.drawRoundedRect(area.adjusted(in, in, -in, -in), qMax<qreal>(0, radius - in),
                                qMax<qreal>(0, radius - in));
    }
    painter.restore();
}

void paint(QPainter& painter, const QWidget* widget, qreal radius) {
    paint(painter, widget, QRectF(widget->rect()), radius);
}

} // namespace FocusRing
