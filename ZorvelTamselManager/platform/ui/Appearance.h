#pragma once

#include <QColor>
#include <QPalette>

// Light or dark, as the views choose their colours. There is no colour-scheme query in Qt 6.4, so
// the window colour decides: a dark window colour means a dark appearance.
namespace Appearance {

// True when the window colour's lightness (0-255) is below 128.
bool isDark(const QPalette& palette);

// The grey of white level `white` (0-1), at `opacity`.
QColor grey(qreal white, qreal opacity = 1.0);
// An sRGB colour from components 0-1, at `opacity`.
QColor rgb(qreal red, qreal green, qreal blue, qreal opacity = 1.0);

} // namespace Appearance
