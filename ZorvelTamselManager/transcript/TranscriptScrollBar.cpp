/*
 * Repaints the bar only when its look, worked out from the current value and range, differs from
 * the one last painted; while held, changes only set a flag that the release checks.
 */
#include "TranscriptScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

#include <utility>

TranscriptScrollBar::TranscriptScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

TranscriptScrollBar::Look TranscriptScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look result;
    result.handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // Rounding to pixels can leave the handle's rectangle unchanged as the value leaves an end, so
    // the ends are compared separately.
    result.atMinimum = value() == minimum();
    result.atMaximum = value() == maximum();
    return result;
}

// A flag, not a count: one release ends the hold, however many calls came before.
void TranscriptScrollBar::hold() {
    m_held = true;
}

void TranscriptScrollBar::release() {
    m_held = false;
    if (std::exchange(m_changedWhileHeld, false) && (!m_painted || look() != m_drawn))
        update();
}

void TranscriptScrollBar::sliderChange(SliderChange change) {
    // At value 900 of 900, a maximum raised to 950 clears atMaximum until the value follows;
    // unheld, that passing state would trigger a repaint.
    if (change != SliderOrientationChange && m_held) {
        m_changedWhileHeld = true;
        return;
    }
    // A pending paint draws the current state anyway; one already done drew what still holds.
    if (change != SliderOrientationChange && m_painted && look() == m_drawn)
        return;
    QScrollBar::sliderChange(change);
}

void TranscriptScrollBar::paintEvent(QPaintEvent* event) {
    // Recorded on every paint, even while held, so a release after it finds nothing left to draw
    // unless the look changed again.
    m_drawn = look();
    m_painted = true;
    QScrollBar::paintEvent(event);
}
