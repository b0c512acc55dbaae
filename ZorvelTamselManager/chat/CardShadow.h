#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

// A soft shadow under a rounded card, painted by the card's parent, so no graphics effect ever
// sits over the card's editor or scroll areas. The blurred corner is made once and stretched
// along the edges (nine slices), so resizing the window costs no new blur.
class CardShadow {
public:
    // `radius` is the blur radius in the sense of a CSS or Core Animation shadow (twice the
    // Gaussian's sigma).
    CardShadow(qreal cornerRadius, qreal radius);

    // Paints the shadow of a card occupying `card`, moved by `offset`, in `colour`.
    void paint(QPainter& painter, const QRectF& card, QPointF offset, const QColor& colour);

private:
    void prepare(const QColor& colour, qreal scale);

    qreal m_corner;
    qreal m_radius;
    int m_margin;  // how far the blur reaches beyond the card
    int m_slice;   // side of one corner slice
    QImage m_tile; // the blurred small card, (2 * m_slice + 1) square
    QColor m_tileColour;
    qreal m_tileScale = 0;
};
