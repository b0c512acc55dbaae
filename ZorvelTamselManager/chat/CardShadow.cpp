/*
 * Paints a shadow by blurring a small card into a tile and stretching that tile over the target in
 * nine slices. Each visible paint asks prepare() for the tile, which is redrawn only when the
 * colour or the device scale has changed. The tile holds the colour at full strength; the colour's
 * own alpha is applied while painting.
 */
#include "CardShadow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One horizontal then one vertical box blur of the alpha channel of a black image.
void boxBlur(QImage& image, int r) {
    if (r <= 0)
        return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> QRgb& {
                const int x = horizontal ? i : o, y = horizontal ? o : i;
                return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
            };
            // Results are written in place, so the alphas are copied first; otherwise the window
            // would read values that are already blurred.
            for (int i = 0; i < inner; ++i)
                line[size_t(i)] = int(qAlpha(at(i)));
            // The window covers 2r + 1 pixels and moves by one addition and one subtraction,
            // whatever r is. Pixels beyond the edge count as transparent: with r = 1 and alphas 0,
            // 255, 255 the first result is 255 / 3 = 85.
            int sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += (i >= 0 && i < inner) ? line[size_t(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                at(i) = qRgba(0, 0, 0, sum / (2 * r + 1));
                const int leaving = i - r, entering = i + r + 1;
                sum -= (leaving >= 0) ? line[size_t(leaving)] : 0;
                sum += (entering < inner) ? line[size_t(entering)] : 0;
            }
        }
    };
    pass(true);
    pass(false);
}

} // namespace

// A slice spans the blur outside the card, the rounded corner and the blur inside it, which leaves
// the middle strip uniform enough to stretch. Corner 18 and radius 16 give a margin of 24, a slice
// of 66 and a tile 133 logical pixels wide.
CardShadow::CardShadow(qreal cornerRadius, qreal radius)
    : m_corner(cornerRadius), m_radius(radius), m_margin(int(std::ceil(radius * 1.5))),
      m_slice(m_margin * 2 + int(std::ceil(cornerRadius))) {}

void CardShadow::prepare(const QColor& colour, qreal scale) {
    if (!m_tile.isNull() && m_tileColour == colour && m_tileScale == scale)
        return;
    const int side = int(std::ceil((2 * m_slice + 1) * scale));
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        QPainterPath card;
        const qreal inner = 2 * m_slice + 1 - 2 * m_margin;
        card.addRoundedRect(QRectF(m_margin, m_margin, inner, inner), m_corner, m_corner);
        p.fillPath(card, Qt::black);
    }
    // Three box blurs come close to a Gaussian of sigma = radius / 2.
    const qreal sigma = m_radius / 2 * scale;
    // For radius 16 at scale 1, sigma is 8 and sqrt(257) - 1 rounds to 15, halved to 7. Three
    // blurs then reach 21 pixels, within the margin of 24.
    const int box = std::max(1, int(std::lround(std::sqrt(12 * sigma * sigma / 3 + 1) - 1) / 2));
    for (int i = 0; i < 3; ++i)
        boxBlur(tile, box);
    QColor opaque = colour;
    opaque.setAlpha(255);
    QPainter tint(&tile);
    // SourceIn keeps the blurred alpha and replaces only the black. The fill is opaque so that the
    // colour's alpha is not applied twice.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(tile.rect(), opaque);
    tint.end();
    m_tile = tile;
    m_tileColour = colour;
    m_tileScale = scale;
}

void CardShadow::paint(QPainter& painter, const QRectF& card, QPointF offset,
                       const QColor& colour) {
    if (colour.alpha() == 0 || card.isEmpty())
        return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    prepare(colour, scale);
    const QRectF target =
        card.translated(offset).adjusted(-m_margin, -m_margin, m_margin, m_margin);
    // The logical size of a corner slice; a card smaller than two corners gets them squeezed
    // rather than overlapping.
    const qreal s = std::min<qreal>(m_slice, std::min(target.width(), target.height()) / 2);
    const qreal t = m_slice * scale, mid = scale; // in tile pixels: a corner, the stretched middle
    const qreal xs[] = {target.left(), target.left() + s, target.right() - s, target.right()};
    const qreal ys[] = {target.top(), target.top() + s, target.bottom() - s, target.bottom()};
    const qreal txs[] = {0, t, t + mid, 2 * t + mid};
    const qreal tys[] = {0, t, t + mid, 2 * t + mid};
    // The painter belongs to the caller: its opacity is multiplied in, then restored at the end.
    const qreal opacity = painter.opacity();
    painter.setOpacity(opacity * colour.alphaF());
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF to(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1]));
            const QRectF from(QPointF(txs[col], tys[row]), QPointF(txs[col + 1], tys[row + 1]));
            if (to.width() > 0 && to.height() > 0)
                painter.drawImage(to, m_tile, from);
        }
    }
    painter.setOpacity(opacity);
}
