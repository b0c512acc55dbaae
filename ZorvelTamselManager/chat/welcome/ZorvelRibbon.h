#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <array>
#include <vector>

// The brand ribbon: a closed, twisted, pleated metal band seen at a slant over a soft elliptical
// shadow. It is a fixed drawing scaled to its frame; the welcome banner shows it where there is
// no welcome picture. The geometry and colours are worked out once per process (`RibbonMesh`);
// each paint only transforms and fills.
class ZorvelRibbon : public QWidget {
    Q_OBJECT
public:
    explicit ZorvelRibbon(bool dark, QWidget* parent = nullptr);

    bool dark() const { return m_dark; }
    void setDark(bool dark);

    // Model units per pixel for a canvas of `size`: the picture is 254 by 149 model units and
    // keeps its proportions; 0 when there is nothing to draw into.
    static qreal scale(const QSizeF& size);
    // Draws the ribbon centred in `canvas`.
    static void paint(QPainter& painter, const QRectF& canvas, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dark;
};

// The band's formulas and its painted faces, in model units: origin at the centre of the
// picture, x to the right, y downwards.
namespace RibbonMesh {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double k) const { return {x * k, y * k, z * k}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 cross(const Vec3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double length() const;
    Vec3 unit() const; // the vector times the reciprocal of its length
};

// One quadrilateral ready to paint: its outline, the gradient's two ends with the day and night
// colours at them, and how near it is to the viewer (larger is nearer).
struct Face {
    QPainterPath path;
    QPointF nearEdge;
    QPointF farEdge;
    std::array<QColor, 2> day;
    std::array<QColor, 2> night;
    double depth = 0;
};

// Towards the viewer, and the two lights.
const Vec3& camera();
const Vec3& silverLight();
const Vec3& edgeLight();

// The band's point at loop angle `a` (radians), across-position `v` (-1 and +1 are its edges)
// and pleat offset `p`.
Vec3 surface(double a, double v, double p);
// The point as the picture shows it.
QPointF project(const Vec3& point);
// The metal's channels for unit normal `n` at loop angle `t` and across-position `edge`, each
// limited to at most 1.
std::array<double, 3> metalChannels(const Vec3& n, double t, double edge, bool dark);
QColor metal(const Vec3& n, double t, double edge, bool dark);

// The 576 faces, farthest first; made once, on first use, from any thread.
const std::vector<Face>& faces();

// The shadow's colour under the band.
QColor shadowColour(bool dark);

} // namespace RibbonMesh
