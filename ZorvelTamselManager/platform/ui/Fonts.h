#pragma once

#include <QFont>

class QWidget;

// Fonts by pixel size. The sizes the screens are drawn with are device-independent pixels, so a
// 13 is 13 pixels at any scale; the families are Noto CJK, which carry both the Chinese and the
// Latin glyphs.
namespace Fonts {

// The interface font ("system font").
QFont ui(int pixels, QFont::Weight weight = QFont::Normal);
// The serif display font of titles.
QFont serif(int pixels, QFont::Weight weight = QFont::Normal);
// The fixed-width font of code.
QFont mono(int pixels, QFont::Weight weight = QFont::Normal);

// Sets `widget`'s font to the interface font at `pixels`; its children inherit it.
void apply(QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal);

} // namespace Fonts
