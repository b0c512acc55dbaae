/*
 * Builds fonts through one helper: each kind names a Noto CJK family first, then a DejaVu fallback
 * and a matching style hint.
 */
#include "Fonts.h"

#include <QStringList>
#include <QWidget>

namespace {

QFont make(const QStringList& families, QFont::StyleHint hint, int pixels, QFont::Weight weight) {
    QFont font;
    font.setFamilies(families);
    // The hint guides Qt's choice of a substitute when none of the families is installed.
    font.setStyleHint(hint);
    // The size must be above zero: Qt ignores others with a warning.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

namespace Fonts {

QFont ui(int pixels, QFont::Weight weight) {
    return make({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")},
                QFont::SansSerif, pixels, weight);
}

QFont serif(int pixels, QFont::Weight weight) {
    return make({QStringLiteral("Noto Serif CJK SC"), QStringLiteral("DejaVu Serif")}, QFont::Serif,
                pixels, weight);
}

QFont mono(int pixels, QFont::Weight weight) {
    return make({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("DejaVu Sans Mono")},
                QFont::Monospace, pixels, weight);
}

void apply(QWidget* widget, int pixels, QFont::Weight weight) {
    // Goes through `ui`, so a change of families there applies here too.
    widget->setFont(ui(pixels, weight));
}

} // namespace Fonts
