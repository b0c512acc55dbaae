#include "TranscriptScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

TranscriptScrollBar::TranscriptScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

TranscriptScrollBar::Look TranscriptScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look result;
    result.handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    result.atMinimum = value() == minimum();
    result.atMaximum = value() == maximum();
    return result;
}

void TranscriptScrollBar::sliderChange(SliderChange change) {
    // A pending paint draws the current state anyway; one already done drew what still holds.
    if (change != SliderOrientationChange && m_painted && look() == m_drawn)
        return;
    QScrollBar::sliderChange(change);
}

void TranscriptScrollBar::paintEvent(QPaintEvent* event) {
    m_drawn = look();
    m_painted = true;
    QScrollBar::paintEvent(event);
}
