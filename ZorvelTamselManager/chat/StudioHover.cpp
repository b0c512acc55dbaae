/*
 * Draws a flat button from two pieces of state. Enter and leave events flip the hover flag, and
 * paintEvent() combines it with the pressed state into one highlight opacity, painting the
 * highlight first, then the icon, then the focus ring. Widgets in the layout are children, so they
 * paint themselves above all of that.
 */
#include "StudioHover.h"

#include "Appearance.h"
#include "FocusRing.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

StudioHover::StudioHover(QWidget* parent)
    : QAbstractButton(parent), m_label(new QHBoxLayout(this)) {
    m_label->setContentsMargins(0, 0, 0, 0);
    m_label->setSpacing(0);
    setAttribute(Qt::WA_Hover);
    // Tab reaches the button but a click does not, so pressing it leaves the keyboard focus where
    // it was.
    setFocusPolicy(Qt::TabFocus);
}

qreal StudioHover::highlightOpacity(bool pressed, bool hovered) {
    if (pressed)
        return 0.1;
    return hovered ? 0.055 : 0.0;
}

// Widgets in the layout decide the size, and the icon counts only while the layout is empty. With
// neither, the invalid QSize tells a parent layout that there is no preference.
QSize StudioHover::sizeHint() const {
    if (!m_label->isEmpty())
        return m_label->sizeHint();
    return icon().isNull() ? QSize() : iconSize();
}

QSize StudioHover::minimumSizeHint() const {
    if (!m_label->isEmpty())
        return m_label->minimumSize();
    return icon().isNull() ? QSize() : iconSize();
}

void StudioHover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal opacity = highlightOpacity(isDown(), m_hovered);
    if (opacity > 0) {
        // The appearance's primary label colour: dark on light backgrounds, light on dark ones.
        const QColor base = Appearance::isDark(palette()) ? Qt::white : Qt::black;
        QColor fill = base;
        fill.setAlphaF(float(opacity));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        p.fillPath(shape, fill);
    }
    if (!icon().isNull()) {
        QRect target(QPoint(0, 0), iconSize());
        target.moveCenter(rect().center());
        icon().paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    FocusRing::paint(p, this, cornerRadius);
}

void StudioHover::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void StudioHover::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

// The child may still be under construction when this event arrives, so nothing beyond its QWidget
// base is used.
void StudioHover::childEvent(QChildEvent* event) {
    // Clicks on the label's widgets belong to the button.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QAbstractButton::childEvent(event);
}

void StudioHover::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}
