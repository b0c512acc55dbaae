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

} // namespace Appearance
