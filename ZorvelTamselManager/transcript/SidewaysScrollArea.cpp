/*
 * Splits wheel turns by their stronger axis: sideways ones scroll this area, the rest go to the
 * nearest enclosing scroll area.
 */
#include "SidewaysScrollArea.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

SidewaysScrollArea::SidewaysScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content is not fitted to the viewport, so its owner must resize it whenever its text
    // changes.
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // A block that grows downwards keeps what it drew; only the new part is drawn.
    setAttribute(Qt::WA_StaticContents);
    viewport()->setAttribute(Qt::WA_StaticContents);
}

int SidewaysScrollArea::barHeight() const {
    // The size hint holds even while the bar is hidden.
    return horizontalScrollBar()->sizeHint().height();
}

void SidewaysScrollArea::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // A tie goes outwards: (40, -30) scrolls here, (30, -30) does not.
    if (std::abs(delta.x()) > std::abs(delta.y())) {
        QScrollArea::wheelEvent(event);
        return;
    }
    for (QWidget* outer = parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(outer)) {
            QCoreApplication::sendEvent(area->verticalScrollBar(), event);
            return;
        }
    }
    // With no scroll area around, the event is left to the parent widget.
    event->ignore();
}
