/*
 * Paints a rounded button and keeps its hover state. The setters only store colours and the label
 * drawer and ask for a repaint, so the look is worked out in `paintEvent()` from the stored
 * values, the pressed state of `QAbstractButton` and `m_hovered`, which follows the enter and
 * leave events. `paintSurface()` draws everything but the focus ring, either straight to the
 * widget or into a picture when disabled.
 */
#include "RailButton.h"

#include "FocusRing.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Used for both filling and hit testing, so the clickable shape is the drawn one.
QPainterPath surface(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, RailButton::cornerRadius, RailButton::cornerRadius);
    return path;
}

} // namespace

RailButton::RailButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    // Tab reaches the button, but a click does not take the keyboard focus from where the user is
    // typing.
    setFocusPolicy(Qt::TabFocus);
}

void RailButton::setColours(const QColor& fill, const QColor& border, const QColor& hover) {
    if (m_fill == fill && m_border == border && m_hover == hover)
        return;
    m_fill = fill;
    m_border = border;
    m_hover = hover;
    update();
}

void RailButton::setLabel(Label label, const QSize& hint) {
    m_label = std::move(label);
    // Only a new natural size needs a new layout. The label is replaced regardless, because two
    // functions cannot be compared.
    if (m_hint != hint) {
        m_hint = hint;
        updateGeometry();
    }
    update();
}

qreal RailButton::highlightOpacity(bool pressed, bool hovered, bool enabled) {
    if (pressed)
        return 0.11;
    return hovered && enabled ? 0.055 : 0.0;
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (isEnabled()) {
        paintSurface(p);
        FocusRing::paint(p, this, cornerRadius);
        return;
    }
    // Dimmed as one picture, so the label does not show the fill through itself.
    const qreal scale = devicePixelRatioF();
    // The picture is made in device pixels: a 100 by 30 button at ratio 2 gets 200 by 60, and the
    // ratio set on it lets `paintSurface()` go on using 100 by 30.
    QPixmap layer(size() * scale);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter l(&layer);
        paintSurface(l);
    }
    p.setOpacity(disabledOpacity);
    p.drawPixmap(0, 0, layer);
    FocusRing::paint(p, this, cornerRadius);
}

void RailButton::paintSurface(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = QRectF(rect());
    const QPainterPath shape = surface(area);
    p.fillPath(shape, m_fill);
    const qreal highlight = highlightOpacity(isDown(), m_hovered, isEnabled());
    if (highlight > 0) {
        QColor over = m_hover;
        // Scales the hover colour's own alpha: a colour at 0.5 gives 0.055 when pressed, where the
        // highlight is 0.11.
        over.setAlphaF(float(over.alphaF() * highlight));
        p.fillPath(shape, over);
    }
    if (m_label) {
        // The label drawer may change the pen, clip or transform; none of that may reach the
        // outline.
        p.save();
        m_label(p, area);
        p.restore();
    }
    if (m_border.alpha() > 0) {
        // Inside the edge: the stroke's centre half its width in.
        const qreal inset = borderWidth / 2;
        p.setPen(QPen(m_border, borderWidth));
        p.setBrush(Qt::NoBrush);
        // With a width of 0.65 the inset is 0.325 and the radius 6.675, so the stroke's outer edge
        // lies on the fill's edge.
        p.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), cornerRadius - inset,
                          cornerRadius - inset);
    }
}

void RailButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void RailButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void RailButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

bool RailButton::hitButton(const QPoint& pos) const {
    // Tests the centre of the pixel. The pixel at (0, 0) is about 9.2 from the corner's centre at
    // (7, 7), beyond the radius of 7, so a click there misses.
    return surface(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void RailButton::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}
