/*
 * Tests the geometry, colours and painting of a twisted metal ribbon. Points come from surface(),
 * pass through project() to the canvas, and are gathered into faces(), sorted by depth, with a day
 * and a night colour at each end of a face. ZorvelRibbon::paint() draws the picture into images,
 * which are judged mostly by the alpha of their pixels. The tighter side of a 254 by 149 canvas
 * sets the scale, which is why those sizes recur.
 */
#include "ZorvelRibbon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

using namespace RibbonMesh;

namespace {

constexpr double pi = std::numbers::pi;

double distance(const Vec3& a, const Vec3& b) {
    return (a - b).length();
}

// The ribbon drawn on a transparent canvas of `size`.
QImage render(QSize size, bool dark) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    ZorvelRibbon::paint(p, QRectF(QPointF(0, 0), QSizeF(size)), dark);
    return image;
}

// The painted columns' extent: first and last column with any opaque-ish pixel.
std::pair<int, int> paintedColumns(const QImage& image) {
    // Both stay -1 when no pixel passes, so a caller has to check for that.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // The limit of 200 leaves the shadow out: even at night its alpha of 0.52 is about 133
            // of 255.
            if (qAlpha(image.pixel(x, y)) > 200) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

TEST(ZorvelRibbon, MeshHas576FacesFarthestFirst) {
    const std::vector<Face>& list = faces();
    // 576 is 144 segments around the band times 4 strips across it, each strip 0.5 wide from -1 to
    // 1.
    ASSERT_EQ(list.size(), 576u);
    for (size_t i = 1; i < list.size(); ++i)
        ASSERT_LE(list[i - 1].depth, list[i].depth) << "face " << i;
    // Every face is a closed quadrilateral: four corners and the closing point.
    for (const Face& face : list)
        ASSERT_EQ(face.path.elementCount(), 5);
    EXPECT_EQ(&faces(), &list) << "made once and shared";
}

TEST(ZorvelRibbon, FaceDepthIsTheCameraDotOfItsCentroid) {
    // The first segment's first strip, recomputed from the surface.
    const double a1 = 2 * pi / 144;
    // The third argument goes from -0.85 at the segment's start to 0.85 at its end, whichever edge
    // of the strip a corner lies on.
    const Vec3 centroid = (surface(0, -1, -0.85) + surface(a1, -1, 0.85) + surface(a1, -0.5, 0.85) +
                           surface(0, -0.5, -0.85)) *
                          0.25;
    const double depth = camera().dot(centroid);
    const QPointF near = project((surface(0, -1, -0.85) + surface(a1, -1, 0.85)) * 0.5);
    // Sorting has lost the original order, so the face is looked up by its depth and by the x of
    // its near edge, the projected middle of the two corners at -1.
    const auto found = std::find_if(faces().begin(), faces().end(), [&](const Face& face) {
        return std::abs(face.depth - depth) < 1e-12 &&
               std::abs(face.nearEdge.x() - near.x()) < 1e-9;
    });
    EXPECT_NE(found, faces().end());
}

TEST(ZorvelRibbon, BandClosesWithoutASeam) {
    for (const double v : {-1.0, -0.5, 0.0, 0.3, 1.0}) {
        for (const double p : {-0.85, 0.0, 0.85}) {
            // One full turn brings the band back with its sides exchanged, a half twist: the point
            // at v = 0.3 meets the one at -0.3.
            EXPECT_LT(distance(surface(2 * pi, v, p), surface(0, -v, p)), 1e-9)
                << "v " << v << " p " << p;
        }
    }
}

TEST(ZorvelRibbon, ConstantsAreTheUnitVectors) {
    EXPECT_NEAR(camera().y, 0.4907367, 1e-7);
    EXPECT_NEAR(camera().z, 0.8713079, 1e-7);
    EXPECT_NEAR(silverLight().x, -0.3995937, 1e-7);
    EXPECT_NEAR(silverLight().y, 0.7192687, 1e-7);
    EXPECT_NEAR(edgeLight().x, 0.7112868, 1e-7);
    EXPECT_NEAR(edgeLight().z, -0.4000988, 1e-7);
}

TEST(ZorvelRibbon, ProjectionOfKnownPoints) {
    // The origin lands 5 above the centre; a point along x turns by the slant and grows by 1.1.
    EXPECT_NEAR(project({0, 0, 0}).x(), 0, 1e-12);
    EXPECT_NEAR(project({0, 0, 0}).y(), -5, 1e-12);
    // 0.9758974 and 0.2182296 are the cosine and sine of one angle, so the turn keeps the length
    // and the 1.1 alone changes it. The point lands near (107.3, -29.0), with y growing downwards.
    EXPECT_NEAR(project({100, 0, 0}).x(), 1.1 * 100 * 0.9758974, 1e-5);
    EXPECT_NEAR(project({100, 0, 0}).y(), 1.1 * -100 * 0.2182296 - 5, 1e-5);
}

TEST(ZorvelRibbon, NightIsDayPlusTheNightLiftCappedAtOne) {
    const std::array<double, 3> lift = {0.045, 0.048, 0.06};
    int compared = 0;
    for (const Face& face : faces()) {
        for (int end = 0; end < 2; ++end) {
            const QColor day = face.day[end];
            const QColor night = face.night[end];
            const std::array<double, 3> d = {day.redF(), day.greenF(), day.blueF()};
            const std::array<double, 3> n = {night.redF(), night.greenF(), night.blueF()};
            for (int c = 0; c < 3; ++c) {
                ++compared;
                // A day channel at the cap hides how far above 1 it was, but adding the lift can
                // only lead to 1 again.
                if (d[c] >= 1.0) {
                    EXPECT_EQ(n[c], 1.0);
                } else {
                    // QColor stores 16 bits per channel, so both values are rounded; two steps of
                    // 1/65535 allow for it. A day blue of 0.97 would give 1.0, not 1.03.
                    EXPECT_NEAR(n[c], std::min(1.0, d[c] + lift[c]), 1.0 / 65535 * 2);
                }
            }
        }
    }
    EXPECT_EQ(compared, 576 * 2 * 3);
    // The same rule on the channels themselves, for a normal facing the viewer.
    const std::array<double, 3> day = metalChannels(camera(), 0.4, 0.2, false);
    const std::array<double, 3> night = metalChannels(camera(), 0.4, 0.2, true);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(night[c], std::min(1.0, day[c] + lift[c]), 1e-12);
}

TEST(ZorvelRibbon, OuterEdgesGetALightRim) {
    const Vec3 n = Vec3{0.2, 0.7, 0.6}.unit();
    const std::array<double, 3> inside = metalChannels(n, 1.0, 0.99, false);
    const std::array<double, 3> rim = metalChannels(n, 1.0, 1.0, false);
    // The rim adds 0.07/0.09/0.12 times (0.65 fresnel + 0.35); shade differs by 0.036 * 0.01.
    EXPECT_GT(rim[0] - inside[0], 0.07 * 0.35 - 0.01);
    EXPECT_GT(rim[2] - inside[2], 0.12 * 0.35 - 0.01);
    for (const double channel : rim)
        EXPECT_LE(channel, 1.0);
}

TEST(ZorvelRibbon, ScaleFitsThePictureIntoTheCanvas) {
    struct Case {
        QSizeF size;
        qreal scale;
    };
    const Case cases[] = {
        {{254, 149}, 1.0}, {{508, 149}, 1.0}, {{127, 149}, 0.5},          {{0, 149}, 0.0},
        {{254, 0}, 0.0},   {{-10, 149}, 0.0}, {{std::nan(""), 149}, 0.0},
    };
    // The smaller of width / 254 and height / 149 wins: 508 by 149 gives min(2, 1) = 1. A zero,
    // negative or NaN side gives 0.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ZorvelRibbon::scale(c.size), c.scale)
            << c.size.width() << "x" << c.size.height();
}

TEST(ZorvelRibbon, ShadowIsAboutThreeTimesStrongerAtNight) {
    EXPECT_NEAR(shadowColour(true).alphaF(), 0.52, 0.005);
    EXPECT_NEAR(shadowColour(false).alphaF(), 0.17, 0.005);
}

TEST(ZorvelRibbon, RenderedImageHasAPaintedCentreAndTransparentCorners) {
    for (const bool dark : {false, true}) {
        const QImage image = render({254, 149}, dark);
        EXPECT_EQ(qAlpha(image.pixel(127, 74)), 255) << dark;
        for (const QPoint corner : {QPoint(0, 0), QPoint(253, 0), QPoint(0, 148), QPoint(253, 148)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << dark;
        // Below the band, 58 under its centre, the shadow is a faint veil, not a fill.
        const int shade = qAlpha(image.pixel(128 + 60, 74 + 58));
        // The shadow's full alpha is the upper bound, since it fades towards its edge.
        EXPECT_GT(shade, 0);
        EXPECT_LT(shade, qRound(shadowColour(dark).alphaF() * 255));
    }
    // The night colours are lighter than the day ones at the same spot.
    const QColor day = render({254, 149}, false).pixelColor(127, 74);
    const QColor night = render({254, 149}, true).pixelColor(127, 74);
    EXPECT_GT(night.blue(), day.blue());
}

TEST(ZorvelRibbon, WideCanvasIsLimitedByItsHeightAndCentred) {
    const auto [first, last] = paintedColumns(render({508, 149}, false));
    const auto [narrowFirst, narrowLast] = paintedColumns(render({254, 149}, false));
    ASSERT_GE(first, 0);
    // Same size as at 254 wide, moved right by half the extra width.
    EXPECT_NEAR(last - first, narrowLast - narrowFirst, 1);
    EXPECT_NEAR(first, narrowFirst + 127, 1);
    // Half the scale at half the width.
    const auto [halfFirst, halfLast] = paintedColumns(render({127, 149}, false));
    EXPECT_NEAR(halfLast - halfFirst, (narrowLast - narrowFirst) / 2.0, 2);
}

TEST(ZorvelRibbon, EmptyCanvasDrawsNothing) {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        ZorvelRibbon::paint(p, QRectF(0, 0, 0, 10), true);
        ZorvelRibbon::paint(p, QRectF(0, 0, 10, 0), true);
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
}

TEST(ZorvelRibbon, ViewLetsClicksThrough) {
    ZorvelRibbon ribbon(true);
    // The ribbon lies over the banner, so clicks have to reach what is beneath it and the Tab key
    // has to pass it by.
    EXPECT_TRUE(ribbon.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(ribbon.focusPolicy(), Qt::NoFocus);
}
