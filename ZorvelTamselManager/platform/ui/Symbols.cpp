/*
 * Turns a symbol name and a colour into a QIcon that is rendered afresh at whatever size is asked
 * for. shapeFor picks the source of the shape, a painter drawing or an Adwaita SVG file, and hides
 * the difference behind one function type. SymbolEngine runs that function on a transparent image,
 * then floods the covered pixels with the colour. Parsed SVG files are cached for the life of the
 * program and shared between icons.
 */
#include "Symbols.h"

#include "SymbolDrawings.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <memory>

namespace {

// Symbol name -> Adwaita symbolic icon ("context/name" under "Adwaita/scalable"). Names that
// are not here are drawn (SymbolDrawings).
const QHash<QString, QString>& themed() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("sidebar.left"), QStringLiteral("actions/sidebar-show-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("actions/go-next-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("actions/go-previous-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("actions/list-add-symbolic")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("status/avatar-default-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("places/folder-symbolic")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("actions/folder-new-symbolic")},
        {QStringLiteral("pencil"), QStringLiteral("actions/document-edit-symbolic")},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral("actions/edit-find-symbolic")},
        {QStringLiteral("doc"), QStringLiteral("mimetypes/text-x-generic-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("mimetypes/x-office-document-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("actions/edit-copy-symbolic")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("devices/computer-symbolic")},
        {QStringLiteral("paperclip"), QStringLiteral("status/mail-attachment-symbolic")},
        {QStringLiteral("stop.fill"), QStringLiteral("actions/media-playback-stop-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("actions/view-refresh-symbolic")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("actions/edit-undo-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("actions/object-select-symbolic")},
        {QStringLiteral("terminal"), QStringLiteral("legacy/utilities-terminal-symbolic")},
        {QStringLiteral("exclamationmark.triangle"),
         QStringLiteral("status/dialog-warning-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblems/emblem-system-symbolic")},
        {QStringLiteral("tablecells"), QStringLiteral("mimetypes/x-office-spreadsheet-symbolic")},
        {QStringLiteral("doc.text.magnifyingglass"),
         QStringLiteral("actions/system-search-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("actions/document-open-recent-symbolic")},
    };
    return table;
}

// The theme file of a themed symbol, looked up on the icon search path; empty when missing.
QString themeFile(const QString& relative) {
    // The first root that has the file wins, so the system directory added at the end is only a
    // fallback.
    QStringList roots = QIcon::themeSearchPaths();
    roots << QStringLiteral("/usr/share/icons");
    for (const QString& root : roots) {
        const QString path =
            root + QStringLiteral("/Adwaita/scalable/") + relative + QStringLiteral(".svg");
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// One parsed theme file per symbol, shared by every icon made from it (main thread only).
std::shared_ptr<QSvgRenderer> renderer(const QString& relative) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto it = cache.constFind(relative);
    // A hit may hold a null pointer: a missing or invalid file is remembered too, so it is not
    // searched for again until the program restarts.
    if (it != cache.constEnd())
        return *it;
    std::shared_ptr<QSvgRenderer> result;
    const QString path = themeFile(relative);
    if (!path.isEmpty()) {
        auto svg = std::make_shared<QSvgRenderer>(path);
        if (svg->isValid())
            result = svg;
    }
    cache.insert(relative, result);
    return result;
}

// Draws a symbol's shape in any opaque colour inside a 16 by 16 box.
using Shape = std::function<void(QPainter&)>;

// Renders the shape at the requested size and paints it over in one colour, so theme icons
// (which carry their own grey) and drawings come out alike.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(Shape shape, QColor colour) : m_shape(std::move(shape)), m_colour(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The rectangle is in logical units but the image needs device pixels: a 16 by 16
        // rectangle at ratio 2 is rendered as 32 by 32 and drawn back into 16 by 16, which keeps
        // it sharp.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawImage(rect, render(rect.size() * scale, mode, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return QPixmap::fromImage(render(size, mode, 1.0));
    }

    // `size` is in device pixels here.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        return QPixmap::fromImage(render(size, mode, scale));
    }

    // Shapes scale freely, so every requested size is available as it is.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy shares the parsed SVG through the shape's shared pointer; nothing is loaded again.
    QIconEngine* clone() const override { return new SymbolEngine(m_shape, m_colour); }
    QString key() const override { return QStringLiteral("ZorvelSymbol"); }
    bool isNull() override { return false; }

private:
    // An image of `pixels` device pixels for a device of pixel ratio `scale`.
    QImage render(const QSize& pixels, QIcon::Mode mode, qreal scale) const {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // An empty size gives a null image, which a painter cannot draw on; it is returned as it
        // is.
        if (image.isNull())
            return image;
        {
            // The inner block ends the painter before the image is changed further and returned.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // The box is fitted to the shorter side and centred: for 24 by 16 pixels the side is
            // 16, the shift is 4 to the right, and the scale is 1.
            const qreal side = qMin(image.width(), image.height());
            p.translate((image.width() - side) / 2.0, (image.height() - side) / 2.0);
            p.scale(side / 16.0, side / 16.0);
            m_shape(p);
            // The fill below works in whole-image pixels, not in box units, so the shift and scale
            // must go first.
            p.resetTransform();
            // SourceIn keeps the alpha already in the image and takes the colour from the fill, so
            // antialiased edges survive and empty pixels stay transparent.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor colour = m_colour;
            // Dimming multiplies the caller's own alpha: opaque becomes 0.4, and 0.5 becomes 0.2.
            // The other modes look the same as the normal one.
            if (mode == QIcon::Disabled)
                colour.setAlphaF(colour.alphaF() * 0.4f);
            p.fillRect(image.rect(), colour);
        }
        // Set only after painting: with a ratio in place, a painter on the image would scale its
        // coordinates by it and the pixel arithmetic above would be off.
        image.setDevicePixelRatio(scale);
        return image;
    }

    Shape m_shape;
    QColor m_colour;
};

// Drawings are looked up first, so a name added to both tables would be drawn, not themed. The
// result is empty for an unknown name and for a theme file that is missing or invalid.
Shape shapeFor(const QString& name) {
    if (const auto drawing = SymbolDrawings::find(name))
        return drawing;
    const auto it = themed().constFind(name);
    if (it == themed().constEnd())
        return {};
    std::shared_ptr<QSvgRenderer> svg = renderer(*it);
    if (!svg)
        return {};
    // The captured pointer keeps the parsed file alive as long as the shape, and the target
    // rectangle brings an SVG of any size into the 16 by 16 box.
    return [svg](QPainter& p) { svg->render(&p, QRectF(0, 0, 16, 16)); };
}

} // namespace

namespace Symbols {

// The two tables share no name, so none is listed twice.
QStringList names() {
    return themed().keys() + SymbolDrawings::names();
}

// Checks the tables only, not the disk: a themed name counts even when its file is missing, in
// which case icon still returns a null icon.
bool has(const QString& name) {
    return themed().contains(name) || bool(SymbolDrawings::find(name));
}

QIcon icon(const QString& name, const QColor& colour) {
    Shape shape = shapeFor(name);
    if (!shape)
        return {};
    // The icon takes ownership of the engine.
    return QIcon(new SymbolEngine(std::move(shape), colour));
}

} // namespace Symbols
