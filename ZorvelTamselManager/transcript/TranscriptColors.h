#pragma once

#include <QColor>

class QWidget;

// The transcript's colours in one appearance, picked each time a row is drawn. "Primary" is the
// text colour of the appearance; shades of it tint table backgrounds, lines and secondary text.
struct TranscriptColors {
    // Behind the rows: the chat screen's main column. The transcript paints it itself, so that
    // scrolling can move what is already drawn instead of drawing everything again.
    QColor background;
    QColor primary;
    QColor secondary;         // activity rows
    QColor link;              // links in answers
    QColor userBubble;        // behind the user's own text
    QColor assistantMark;     // the symbol before "Zorvel Tamsel"
    QColor errorSymbol;       // the warning triangle of an error row
    QColor errorBackground;   // behind an error row
    QColor controlBackground; // behind a table

    // The code block is dark in both appearances.
    static QColor codeBackground();
    static QColor codeHeader();
    static QColor codeSeparator();
    static QColor codeText();

    static TranscriptColors forAppearance(bool dark);
    // For the appearance `widget` is drawn in now.
    static TranscriptColors of(const QWidget* widget);
};
