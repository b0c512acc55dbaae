/*
 * Builds a complete set of colours by value for light or dark, with no cache. Passing a widget
 * lets its current palette decide which set it gets, so a caller that asks again after a palette
 * change receives the matching colours.
 */
#include "ChatColors.h"

#include "Appearance.h"

#include <QWidget>

using Appearance::grey;
using Appearance::rgb;

QColor ChatColors::accent(qreal opacity) {
    return rgb(0.24, 0.33, 0.85, opacity);
}

ChatColors ChatColors::forAppearance(bool dark) {
    ChatColors c;
    // Set before the branch because the editing border is the same in both appearances.
    c.welcomeCardBorderEditing = accent(0.55);
    if (dark) {
        c.strongForeground = grey(0.94);
        c.mutedForeground = grey(0.7);
        c.tint = rgb(0.65, 0.71, 1.0);
        c.divider = grey(1, 0.14);
        c.mainBackground = rgb(0.085, 0.09, 0.11);
        c.welcomeCardFill = rgb(0.145, 0.15, 0.18);
        c.welcomeCardBorder = grey(1, 0.14);
        c.welcomeCardShadow = grey(0, 0.18);
    } else {
        c.strongForeground = rgb(0.09, 0.10, 0.14);
        c.mutedForeground = rgb(0.34, 0.36, 0.41);
        c.tint = accent();
        c.divider = grey(0, 0.11);
        c.mainBackground = rgb(0.978, 0.98, 0.989);
        c.welcomeCardFill = grey(1);
        c.welcomeCardBorder = grey(0, 0.11);
        c.welcomeCardShadow = grey(0, 0.055);
    }
    return c;
}

ChatColors ChatColors::of(const QWidget* widget) {
    return forAppearance(Appearance::isDark(widget->palette()));
}
