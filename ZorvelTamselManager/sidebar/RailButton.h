#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

// The sidebar's button: a rounded surface in a fill colour, a hover and press highlight laid over
// the fill, an outline over the label, and the whole button dimmed while it is disabled (also
// inside a disabled row). The whole rounded rectangle answers to clicks and hover, also where
// the fill is clear. The label is drawn by the caller into the button's rectangle; the button
// sets no text colour of its own.
class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    using Label = std::function<void(QPainter&, const QRectF&)>;

    explicit RailButton(QWidget* parent = nullptr);

    void setColours(const QColor& fill, const QColor& border, const QColor& hover);
    QColor fill() const { return m_fill; }
    QColor border() const { return m_border; }
    QColor hover() const { return m_hover; }

    // Draws the label into the button's rectangle (padding included); `hint` is its natural
    // size.
    void setLabel(Label label, const QSize& hint);

    bool hovered() const { return m_hovered; }

    // Opacity of the hover colour over the fill: pressed wins; hover shows only when enabled.
    static qreal highlightOpacity(bool pressed, bool hovered, bool enabled);
    static constexpr qreal disabledOpacity = 0.56;
    static constexpr qreal cornerRadius = 7;
    static constexpr qreal borderWidth = 0.65;

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return {0, m_hint.height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void paintSurface(QPainter& painter);
    void setHovered(bool hovered);

    QColor m_fill = Qt::transparent;
    QColor m_border = Qt::transparent;
    QColor m_hover = Qt::transparent;
    Label m_label;
    QSize m_hint;
    bool m_hovered = false;
};
