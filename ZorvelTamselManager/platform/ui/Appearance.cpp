/*
 * Computes colours from the palette handed in, with isDark alone choosing between the light and
 * dark values; nothing is cached, so callers must ask again after a palette change.
 */
#include "Appearance.h"

namespace Appearance {

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor grey(qreal white, qreal opacity) {
    return QColor::fromRgbF(white, white, white, opacity);
}

QColor rgb(qreal red, qreal green, qreal blue, qreal opacity) {
    return QColor::fromRgbF(red, green, blue, opacity);
}

QColor accent(const QPalette& palette, qreal opacity) {
    return isDark(palette) ? rgb(0.04, 0.52, 1.0, opacity) : rgb(0.0, 0.48, 1.0, opacity);
}

// The opacity scales the hairline's own tenth, so 0.5 gives an alpha of 0.05.
QColor separator(const QPalette& palette, qreal opacity) {
    return isDark(palette) ? grey(1.0, 0.1 * opacity) : grey(0.0, 0.1 * opacity);
}

QColor textBackground(const QPalette& palette) {
    return isDark(palette) ? grey(0.118) : grey(1.0);
}

QColor controlBackground(const QPalette& palette) {
    return isDark(palette) ? grey(0.118) : grey(1.0);
}

} // namespace Appearance
