/*
 * Supplies the transcript's palette: four fixed colours for code blocks, and a set chosen by one
 * flag for dark or light. The set is built anew on each call and nothing is kept, so a caller that
 * asks while it paints follows a change of appearance without being told.
 */
#include "TranscriptColors.h"

#include "Appearance.h"

#include <QWidget>

using Appearance::grey;
using Appearance::rgb;

QColor TranscriptColors::codeBackground() {
    return rgb(0.13, 0.14, 0.17);
}

QColor TranscriptColors::codeHeader() {
    return grey(0.82);
}

QColor TranscriptColors::codeSeparator() {
    return grey(1, 0.11);
}

QColor TranscriptColors::codeText() {
    return grey(0.96);
}

TranscriptColors TranscriptColors::forAppearance(bool dark) {
    TranscriptColors c;
    if (dark) {
        c.background = rgb(0.085, 0.09, 0.11);
        c.primary = grey(1);
        c.secondary = grey(1, 0.55);
        c.link = rgb(0.255, 0.612, 1.0);
        c.userBubble = rgb(0.19, 0.21, 0.28);
        c.assistantMark = rgb(0.63, 0.70, 1.0);
        c.errorSymbol = rgb(1.0, 0.624, 0.039);
        c.errorBackground = rgb(1.0, 0.624, 0.039, 0.13);
        c.controlBackground = grey(0.118);
    } else {
        c.background = rgb(0.978, 0.98, 0.989);
        c.primary = grey(0);
        c.secondary = grey(0, 0.5);
        c.link = rgb(0.0, 0.408, 0.855);
        c.userBubble = rgb(0.93, 0.94, 0.98);
        c.assistantMark = rgb(0.25, 0.35, 0.91);
        c.errorSymbol = rgb(0.635, 0.518, 0.369);
        c.errorBackground = rgb(1.0, 0.584, 0.0, 0.09);
        c.controlBackground = grey(1);
    }
    return c;
}

// The choice rests on the widget's own palette, so a widget whose palette differs from its
// window's gets colours that match itself.
TranscriptColors TranscriptColors::of(const QWidget* widget) {
    return forAppearance(Appearance::isDark(widget->palette()));
}
