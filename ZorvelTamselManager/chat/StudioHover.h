#pragma once

#include <QAbstractButton>

class QHBoxLayout;

// The chat screen's light-weight button: its label is drawn unchanged, with a faint rounded
// highlight behind it while the pointer is over the button and a stronger one while it is
// pressed. The label is either the button's icon (centred at its icon size) or the widgets the
// caller puts into `label()`; the whole rectangle answers to clicks, so the label's widgets are
// made transparent to the mouse. Callers give the label its size, padding and colours.
class StudioHover : public QAbstractButton {
    Q_OBJECT
public:
    explicit StudioHover(QWidget* parent = nullptr);

    // Where composite labels go; no margins and no spacing of its own.
    QHBoxLayout* label() const { return m_label; }

    bool hovered() const { return m_hovered; }

    // Opacity of the highlight: pressed wins over hovered; nothing otherwise.
    static qreal highlightOpacity(bool pressed, bool hovered);
    static constexpr qreal cornerRadius = 6;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void setHovered(bool hovered);

    QHBoxLayout* m_label;
    bool m_hovered = false;
};
