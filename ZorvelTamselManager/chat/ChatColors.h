#pragma once

#include <QColor>

class QWidget;

// The chat screen's colours in one appearance. Views pick them each time they draw, from the
// appearance of the moment.
struct ChatColors {
    QColor strongForeground; // default text and symbol colour of the screen
    QColor mutedForeground;  // secondary text
    QColor tint;             // the screen's controls
    QColor divider;          // between sidebar and main column; hairlines
    QColor mainBackground;   // behind the main column
    QColor welcomeCardFill;
    QColor welcomeCardBorder;        // while the editor is not being edited
    QColor welcomeCardBorderEditing; // while it is
    QColor welcomeCardShadow;

    // sRGB (0.24, 0.33, 0.85): the tint in light appearance, the editing border, the send button.
    static QColor accent(qreal opacity = 1.0);

    static ChatColors forAppearance(bool dark);
    // For the appearance `widget` is drawn in now.
    static ChatColors of(const QWidget* widget);
};
