#pragma once

#include <QScrollArea>

// The sideways scroll area of a wide table or a long code line inside the transcript. It scrolls
// only left and right; a turn of the wheel up or down goes to the scroll area around it, so
// reading on through an answer never stops at a block.
class SidewaysScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit SidewaysScrollArea(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
