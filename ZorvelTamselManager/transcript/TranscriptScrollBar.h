#pragma once

#include <QRect>
#include <QScrollBar>

// The transcript's vertical scroll bar. While an answer streams, the scroll range grows with every
// piece, yet in a long conversation the handle mostly keeps its pixels: it is as short as it gets
// and sits at the end. The bar is then left as drawn instead of being painted again for each
// piece; any change that moves or resizes the handle, or reaches or leaves an end, draws it.
class TranscriptScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit TranscriptScrollBar(QWidget* parent = nullptr);

    // Changes of value and range made until `release()` are judged together by what they leave:
    // a layout that first widens the range and then moves to its new end draws nothing when the
    // handle ends where it was.
    void hold();
    void release();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the value and the range decide of the bar's pixels.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    Look m_drawn;
    bool m_painted = false;
    bool m_held = false;
    bool m_changedWhileHeld = false;
};
