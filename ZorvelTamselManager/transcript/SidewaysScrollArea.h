#pragma once

#include <QScrollArea>

// The sideways scroll area of a wide table or a long code line inside the transcript. It scrolls
// only left and right; a turn of the wheel up or down goes to the scroll area around it, so
// reading on through an answer never stops at a block.
class SidewaysScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit SidewaysScrollArea(QWidget* parent = nullptr);

    // What a block that scrolls sideways takes up: its content's width, its height without the
    // scroll bar, and the bar's height, which it needs only where the content is wider than the
    // room it gets. Kept by a message for a block whose view it let go.
    struct Extent {
        int width = 0;
        int height = 0;
        int bar = 0;
        int heightAt(int room) const { return height + (width > room ? bar : 0); }
    };
    // The height of the sideways scroll bar.
    int barHeight() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
