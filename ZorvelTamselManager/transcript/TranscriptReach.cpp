/*
 * Cuts a widget's area down by each ancestor up to the window, and tests whether a band of rows
 * lies close to what is left.
 */
#include "TranscriptReach.h"

#include <QWidget>

#include <algorithm>

namespace TranscriptReach {

QRect visiblePart(const QWidget* widget) {
    QRect area = widget->rect();
    QPoint offset;
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        area.translate(w->pos());
        // This can leave nothing, and `near` then answers false for every band.
        area &= w->parentWidget()->rect();
    }
    return area.translated(-offset);
}

int of(const QWidget* widget) {
    return std::max(widget->window()->height(), 200);
}

bool near(const QRect& visible, int reach, int top, int bottom, int reaches) {
    return !visible.isEmpty() && bottom >= visible.top() - reaches * reach &&
           top <= visible.bottom() + reaches * reach;
}

} // namespace TranscriptReach
