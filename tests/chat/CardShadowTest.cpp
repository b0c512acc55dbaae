#include "CardShadow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// A card at (100, 100, 200 x 100) with its shadow moved 6 down, on white, at a pixel ratio.
QImage shadowed(CardShadow& shadow, qreal scale) {
    QImage image(QSize(400, 320) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter p(&image);
    shadow.paint(p, QRectF(100, 100, 200, 100), QPointF(0, 6), QColor(0, 0, 0, 128));
    return image;
}

int grey(const QImage& image, QPointF at) {
    const qreal scale = image.devicePixelRatio();
    return qRed(image.pixel((at * scale).toPoint()));
}

} // namespace

TEST(CardShadow, SoftAroundTheCardHeavierBelowAndGoneBeyondItsReach) {
    for (const qreal scale : {1.0, 2.0}) {
        CardShadow shadow(18, 16);
        const QImage image = shadowed(shadow, scale);
        // Under the card, where nothing covers it, the shadow is darkest.
        EXPECT_LT(grey(image, {200, 150}), 140) << scale;
        // Below the card it is darker than above it (moved down), and fades outwards.
        EXPECT_LT(grey(image, {200, 203}), grey(image, {200, 97})) << scale;
        EXPECT_LT(grey(image, {200, 203}), grey(image, {200, 215})) << scale;
        EXPECT_LT(grey(image, {200, 215}), 255) << scale;
        // Left and right alike, along the whole edge (the stretched middle slices included):
        // pixel columns mirrored about the card's centre line.
        for (const int y : {130, 156, 180}) {
            const int row = int(y * scale), left = int(96 * scale);
            const int right = int(400 * scale) - 1 - left;
            EXPECT_NEAR(qRed(image.pixel(left, row)), qRed(image.pixel(right, row)), 1) << y;
        }
        // Beyond one and a half blur radii nothing is left.
        EXPECT_EQ(grey(image, {60, 150}), 255) << scale;
        EXPECT_EQ(grey(image, {200, 240}), 255) << scale;
        EXPECT_EQ(grey(image, {200, 70}), 255) << scale;
    }
}
