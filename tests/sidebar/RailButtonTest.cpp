/*
 * Checks how RailButton paints and takes clicks, and that ZorvelSidebarMark scales evenly, by
 * reading back rendered pixels. Stage places a button on an opaque white host, so the result of a
 * translucent layer can be computed with over(). The tests set colours, change the hover, pressed
 * or enabled state, and sample through at(), which renders the host afresh on every call, so a
 * change shows without waiting for a repaint.
 */
#include "RailButton.h"
#include "ZorvelSidebarMark.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>

namespace {

// One 60 by 30 button on a white background.
struct Stage {
    // The host is filled with white so that clear or dimmed parts of the button have a known
    // colour beneath them. It also owns the button as its parent, so nothing deletes the button
    // separately.
    Stage() {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, Qt::white);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        host.resize(100, 60);
        button = new RailButton(&host);
        button->setGeometry(20, 15, 60, 30);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // Takes a point in button coordinates: {30, 15} becomes (50, 30) on the host. Grabbing the
    // host, not the button, includes what shows through.
    QColor at(QPoint p) { return host.grab().toImage().pixelColor(button->mapTo(&host, p)); }
    // Sends the event directly, so hovering does not depend on where the real pointer is.
    void enter() {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &event);
    }

    QWidget host;
    RailButton* button;
};

// Blends one colour channel of ink over an opaque ground: over(255, 0, 0.055) is 240.975, rounded
// to 241.
int over(int under, int ink, qreal opacity) {
    return qRound(under * (1 - opacity) + ink * opacity);
}

} // namespace

TEST(RailButton, HighlightOpacity) {
    // The pressed tint replaces the hover tint and is not added to it, so the value is the same
    // with or without the pointer.
    EXPECT_EQ(RailButton::highlightOpacity(true, true, true), 0.11);
    EXPECT_EQ(RailButton::highlightOpacity(true, false, true), 0.11);
    EXPECT_EQ(RailButton::highlightOpacity(false, true, true), 0.055);
    EXPECT_EQ(RailButton::highlightOpacity(false, true, false), 0.0) << "no hover when disabled";
    EXPECT_EQ(RailButton::highlightOpacity(false, false, true), 0.0);
}

TEST(RailButton, ClearButtonShowsOnlyItsHoverTint) {
    Stage s;
    s.button->setColours(Qt::transparent, Qt::transparent, Qt::black);
    EXPECT_EQ(s.at({30, 15}), QColor(Qt::white));
    s.enter();
    EXPECT_TRUE(s.button->hovered());
    EXPECT_NEAR(s.at({30, 15}).red(), over(255, 0, 0.055), 1);
    s.button->setDown(true);
    EXPECT_NEAR(s.at({30, 15}).red(), over(255, 0, 0.11), 1);
}

TEST(RailButton, DisabledButtonAndButtonInADisabledRowAreDimmed) {
    Stage s;
    s.button->setColours(QColor(200, 0, 0), Qt::transparent, Qt::black);
    EXPECT_EQ(s.at({30, 15}), QColor(200, 0, 0));
    // Hover is set before disabling, so a leftover tint would show. At 0.56 opacity, red 200 over
    // white gives 224 and green 0 gives 112.
    s.enter();
    s.button->setEnabled(false);
    QColor dimmed = s.at({30, 15});
    EXPECT_NEAR(dimmed.red(), over(255, 200, 0.56), 2) << "no hover tint either";
    EXPECT_NEAR(dimmed.green(), over(255, 0, 0.56), 2);

    s.button->setEnabled(true);
    s.host.setEnabled(false); // the row
    EXPECT_FALSE(s.button->isEnabled());
    dimmed = s.at({30, 15});
    EXPECT_NEAR(dimmed.green(), over(255, 0, 0.56), 2);
}

TEST(RailButton, OutlineIsInsideTheEdgeAndTheLabelIsDrawnBetween) {
    Stage s;
    s.button->setColours(Qt::white, Qt::black, Qt::black);
    // Filled in when the label is painted. The first at() below triggers that, so it has to come
    // before the check of the area.
    QRectF labelArea;
    s.button->setLabel(
        [&](QPainter& p, const QRectF& area) {
            labelArea = area;
            p.fillRect(QRectF(20, 10, 20, 10), Qt::blue);
        },
        QSize(60, 30));
    EXPECT_EQ(s.at({30, 15}), QColor(Qt::blue));
    EXPECT_EQ(labelArea, QRectF(0, 0, 60, 30));
    // The outline darkens the straight edge's first pixel row, and nothing outside.
    EXPECT_LT(s.at({30, 0}).red(), 255);
    EXPECT_EQ(s.host.grab().toImage().pixelColor(s.button->mapTo(&s.host, QPoint(30, -1))),
              QColor(Qt::white));
}

TEST(RailButton, ClicksAnywhereOnTheSurfaceButNotOnTheCutCorners) {
    Stage s;
    int clicks = 0;
    QObject::connect(s.button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(s.button, Qt::LeftButton, {}, QPoint(55, 15)); // clear fill, beside the label
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(s.button, Qt::LeftButton, {}, QPoint(1, 1)); // outside the rounded corner
    EXPECT_EQ(clicks, 1);
}

TEST(ZorvelSidebarMark, KeepsItsProportionsAtAnySize) {
    auto draw = [](int side) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        ZorvelSidebarMark::paint(p, QSizeF(side, side));
        return image;
    };
    // 116 is four times 29, so equal fractions mark the same spot: (0.5, 0.1) is pixel (15, 3) in
    // one and (58, 12) in the other. The tolerance of 16 absorbs this rounding and edge smoothing.
    const QImage small = draw(29), large = draw(116);
    // The same spots at both sizes: the gradient square, the white stroke, the cut corner.
    for (const QPointF spot : {QPointF(0.5, 0.1), QPointF(0.31, 0.6), QPointF(0.1, 0.5)}) {
        const QColor a = small.pixelColor((spot * 29).toPoint());
        const QColor b = large.pixelColor((spot * 116).toPoint());
        EXPECT_NEAR(a.red(), b.red(), 16) << spot.x() << "," << spot.y();
        EXPECT_NEAR(a.blue(), b.blue(), 16);
        EXPECT_NEAR(a.alpha(), b.alpha(), 16);
    }
    EXPECT_EQ(large.pixelColor(QPoint(36, 70)), QColor(Qt::white)) << "the first shape";
    EXPECT_EQ(qAlpha(large.pixel(0, 0)), 0) << "rounded corner";
    const QColor top = large.pixelColor(QPoint(4, 30));
    const QColor bottom = large.pixelColor(QPoint(112, 86));
    EXPECT_GT(top.green(), bottom.green()) << "light at the top left, deep at the bottom right";
}
