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

// The desktop's named colours that the screens draw with. Qt 6.4's palette has no accent role
// and no separator, so they are fixed here: the system blue as the accent, hairlines of black
// (white when dark) at a tenth, and the backgrounds of text and of controls.
QColor accent(const QPalette& palette, qreal opacity = 1.0);
QColor separator(const QPalette& palette, qreal opacity = 1.0);
QColor textBackground(const QPalette& palette);
QColor controlBackground(const QPalette& palette);

} // namespace Appearance
