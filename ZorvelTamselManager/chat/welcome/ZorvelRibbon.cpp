/*
 * Builds a twisted band as a list of shaded quadrilaterals and paints it with QPainter. build()
 * samples surface() around the loop and across the band, stores each patch as a projected outline
 * with its day and night gradient colours, and sorts the patches by depth; faces() keeps that
 * list. paint() fits the model to the canvas, draws the shadow and then walks the list in order,
 * so hidden parts are simply painted over. The theme only selects one of the two stored colour
 * pairs, so switching it needs a repaint but no new geometry.
 */
#include "ZorvelRibbon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace RibbonMesh {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int segments = 144;
constexpr int strips = 4;

// The picture's extent in model units.
constexpr double modelWidth = 254;
constexpr double modelHeight = 149;

// The slant the band is seen at.
const double slantCos = std::cos(0.22);
const double slantSin = std::sin(0.22);

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

QColor opaque(const std::array<double, 3>& channels) {
    // The channels are positive by construction; the lower limit only keeps QColor valid.
    return QColor::fromRgbF(float(std::max(channels[0], 0.0)), float(std::max(channels[1], 0.0)),
                            float(std::max(channels[2], 0.0)));
}

// The normal at across-position `e` of the segment from a0 to a1 with pleat g, turned towards
// the viewer.
Vec3 faceNormal(double a0, double a1, double mid, double e, double g) {
    // The lengthwise edge runs from pleat g to -g, which tilts neighbouring facets in opposite
    // ways. The crosswise edge is a difference over 0.002 around `e`, taken without a pleat.
    const Vec3 along = surface(a1, e, -g) - surface(a0, e, g);
    const Vec3 across = surface(mid, e + 0.001, 0) - surface(mid, e - 0.001, 0);
    Vec3 n = along.cross(across).unit();
    // Both sides of the band can face the viewer, so a normal pointing away is flipped before
    // lighting.
    if (n.dot(camera()) < 0)
        n = -n;
    return n;
}

std::vector<Face> build() {
    std::vector<Face> list;
    list.reserve(segments * strips);
    for (int i = 0; i < segments; ++i) {
        const double a0 = i * 2 * pi / segments;
        const double a1 = (i + 1) * 2 * pi / segments;
        const double mid = (a0 + a1) / 2;
        // A segment starts at pleat g and ends at -g, and the next one starts with the opposite
        // sign: segment 0 runs from -0.85 to 0.85 and segment 1 starts at 0.85. Neighbours
        // therefore share their corner points and leave no gap.
        const double g = i % 2 == 0 ? -0.85 : 0.85;
        for (int j = 0; j < strips; ++j) {
            // Maps j = 0..3 to strips from -1 to 1 in steps of 0.5. The divisor 2.0 is half of
            // `strips`, so the two must change together.
            const double lo = j / 2.0 - 1;
            const double hi = (j + 1) / 2.0 - 1;
            const Vec3 p00 = surface(a0, lo, g);
            const Vec3 p10 = surface(a1, lo, -g);
            const Vec3 p11 = surface(a1, hi, -g);
            const Vec3 p01 = surface(a0, hi, g);

            Face face;
            face.path.moveTo(project(p00));
            face.path.lineTo(project(p10));
            face.path.lineTo(project(p11));
            face.path.lineTo(project(p01));
            face.path.closeSubpath();

            const Vec3 nLo = faceNormal(a0, a1, mid, lo, g);
            const Vec3 nHi = faceNormal(a0, a1, mid, hi, g);
            face.day = {metal(nLo, mid, lo, false), metal(nHi, mid, hi, false)};
            face.night = {metal(nLo, mid, lo, true), metal(nHi, mid, hi, true)};
            // The gradient runs across the band from the middle of the `lo` side to the middle of
            // the `hi` side, matching the colour order above; "near" and "far" say nothing about
            // depth here.
            face.nearEdge = project((p00 + p10) * 0.5);
            face.farEdge = project((p11 + p01) * 0.5);
            face.depth = camera().dot((p00 + p10 + p11 + p01) * 0.25);
            list.push_back(std::move(face));
        }
    }
    // Farthest first, so nearer faces cover them; equal depths keep their order of creation.
    std::stable_sort(list.begin(), list.end(),
                     [](const Face& a, const Face& b) { return a.depth < b.depth; });
    return list;
}

} // namespace

double Vec3::length() const {
    return std::sqrt(dot(*this));
}

Vec3 Vec3::unit() const {
    // Needs a non-zero vector: for a zero one the reciprocal is infinite and the components become
    // NaN.
    return *this * (1.0 / length());
}

const Vec3& camera() {
    static const Vec3 v = Vec3{0, 0.49, 0.87}.unit();
    return v;
}

const Vec3& silverLight() {
    static const Vec3 v = Vec3{-0.45, 0.81, 0.64}.unit();
    return v;
}

const Vec3& edgeLight() {
    static const Vec3 v = Vec3{0.8, 0.65, -0.45}.unit();
    return v;
}

Vec3 surface(double a, double v, double p) {
    const Vec3 centre{84 * std::cos(a), 20 * std::sin(2 * a - 0.8) - 5 * std::cos(a),
                      46 * std::sin(a)};
    // The derivative of `centre` with respect to `a`, so a change to either formula has to be
    // carried into the other.
    const Vec3 tangent =
        Vec3{-84 * std::sin(a), 40 * std::cos(2 * a - 0.8) + 5 * std::sin(a), 46 * std::cos(a)}
            .unit();
    const Vec3 side = Vec3{tangent.z, 0, -tangent.x}.unit();
    const Vec3 normal = tangent.cross(side).unit();
    // Half a turn over the loop, so the band closes on its other face.
    const double twist = a / 2 + 1.35;
    const Vec3 width = side * std::cos(twist) + normal * std::sin(twist);
    const Vec3 bandNormal = tangent.cross(width).unit();
    const double halfWidth = 28 + 4 * std::sin(a - 0.6);
    // The factor sin(a / 2) is 0 at both ends of the loop, so pleat and bowing vanish at the seam.
    // There `width` has changed sign, and position v at the end meets position -v at the start.
    const double offset = std::sin(a / 2) * (p - 1.9 * v * v);
    return centre + width * (halfWidth * v) + bandNormal * offset;
}

QPointF project(const Vec3& point) {
    // The height of the point on a plane facing the camera. Depth does not divide anything, so far
    // parts are not drawn smaller; the result is then turned by the slant and negated because y
    // grows downwards.
    const double u = camera().z * point.y - camera().y * point.z;
    return {1.1 * (slantCos * point.x - slantSin * u),
            1.1 * (-slantSin * point.x - slantCos * u) - 5};
}

std::array<double, 3> metalChannels(const Vec3& n, double t, double edge, bool dark) {
    const Vec3 d = -camera();
    // The view direction mirrored at the surface; the band, highlight and streak below depend on
    // where this ray points.
    const Vec3 r = d - n * (2 * d.dot(n));
    const double diffuse = std::max(n.dot(silverLight()), 0.0);
    const double fresnel = std::pow(1 - std::max(n.dot(camera()), 0.0), 2.4);
    const double band = std::exp(-std::pow((r.y - 0.6) * 3.5, 2));
    const double specular = std::pow(std::max(r.dot(edgeLight()), 0.0), 5);
    const double streak = std::exp(-std::pow((r.x + 0.2) * 7.3, 2)) * clamp01((r.y + 0.12) * 3);
    const double sheen = std::min(
        band * (0.5 * diffuse + 0.4) + 0.6 * specular + 0.24 * fresnel + 0.57 * streak, 0.95);
    // Ranges from 0.844 to 1.036, so a channel can pass 1 and is limited at the end.
    const double shade = 0.94 + 0.06 * std::cos(t - 0.2) + 0.036 * edge;

    const double lowR = 0.031 + 0.024 * diffuse;
    const double lowG = 0.065 + 0.13 * diffuse;
    const double base = 0.26 + 0.65 * diffuse;
    // Blends from the dark base to a bright tone: sheen 0 gives lowR and sheen 1 would give 0.92,
    // though the cap of 0.95 always leaves a little of the base.
    double red = (lowR + (0.92 - lowR) * sheen) * shade;
    double green = (lowG + (0.95 - lowG) * sheen) * shade;
    double blue = (base + (1 - base) * sheen) * shade;
    if (std::abs(edge) > 0.99) {
        // A light rim along the band's two outer edges.
        const double rim = 0.65 * fresnel + 0.35;
        red += 0.07 * rim;
        green += 0.09 * rim;
        blue += 0.12 * rim;
    }
    if (dark) {
        red += 0.045;
        green += 0.048;
        blue += 0.06;
    }
    return {std::min(red, 1.0), std::min(green, 1.0), std::min(blue, 1.0)};
}

QColor metal(const Vec3& n, double t, double edge, bool dark) {
    return opaque(metalChannels(n, t, edge, dark));
}

const std::vector<Face>& faces() {
    static const std::vector<Face> list = build();
    return list;
}

QColor shadowColour(bool dark) {
    return QColor::fromRgbF(0.12f, 0.17f, 0.31f, dark ? 0.52f : 0.17f);
}

} // namespace RibbonMesh

ZorvelRibbon::ZorvelRibbon(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("ZorvelRibbon"));
    // Decoration only: clicks reach whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ZorvelRibbon::setDark(bool dark) {
    if (m_dark == dark)
        return;
    m_dark = dark;
    update();
}

qreal ZorvelRibbon::scale(const QSizeF& size) {
    // A canvas of 508 by 149 gives 2 by width and 1 by height; the smaller wins, so the picture
    // fits both ways.
    const qreal byHeight = size.height() / RibbonMesh::modelHeight;
    const qreal byWidth = size.width() / RibbonMesh::modelWidth;
    if (!(byHeight > 0) || !(byWidth > 0)) // also a size that is not a number
        return 0;
    return std::min(byHeight, byWidth);
}

void ZorvelRibbon::paint(QPainter& painter, const QRectF& canvas, bool dark) {
    const qreal s = scale(canvas.size());
    if (!(s > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(canvas.center());
    painter.scale(s, s);

    // A soft ellipse 184 wide and about 19 high, 58 under the band's centre.
    painter.save();
    // The circle of radius 92 is squashed to 0.105 of its height. The inner save and restore keep
    // this squash away from the faces.
    painter.translate(1, 58);
    painter.scale(1, 0.105);
    const QColor shadow = RibbonMesh::shadowColour(dark);
    // The same colour at zero alpha, so the fade changes only in opacity and not in hue.
    QColor clear = shadow;
    clear.setAlphaF(0);
    QRadialGradient fade(QPointF(0, 0), 92);
    fade.setColorAt(0, shadow);
    fade.setColorAt(1, clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawEllipse(QPointF(0, 0), 92, 92);
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    for (const RibbonMesh::Face& face : RibbonMesh::faces()) {
        const std::array<QColor, 2>& colours = dark ? face.night : face.day;
        QLinearGradient gradient(face.nearEdge, face.farEdge);
        gradient.setColorAt(0, colours[0]);
        gradient.setColorAt(1, colours[1]);
        const QBrush brush(gradient);
        // The thin stroke in the face's own gradient covers the hairline gaps that antialiasing
        // leaves between adjoining fills.
        painter.strokePath(face.path, QPen(brush, 0.32));
        painter.fillPath(face.path, brush);
    }
    painter.restore();
}

void ZorvelRibbon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_dark);
}
