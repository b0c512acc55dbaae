/*
 * Advances one step every 100 ms while visible and repaints the ring of spokes with opacities
 * shifted by that step; the show and hide events start and stop the timer, so a hidden spinner
 * costs no wake-ups.
 */
#include "BusySpinner.h"

#include <QPainter>

namespace {
constexpr int spokes = 8;
}

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const QColor colour = palette().color(QPalette::WindowText);
    // At step 3, spoke 2 gets remainder 7 and alpha 1.0, spoke 3 remainder 0 and alpha 0.2. Adding
    // spokes keeps the remainder from going negative.
    for (int i = 0; i < spokes; ++i) {
        QColor spoke = colour;
        // The newest spoke is the darkest; the others fade behind it.
        spoke.setAlphaF(0.2 + 0.8 * ((i - m_step + spokes) % spokes) / double(spokes - 1));
        p.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
        p.rotate(360.0 / spokes);
    }
}
