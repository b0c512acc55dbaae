#pragma once

#include <QColor>

// The palette of the management pages, made afresh from the window's appearance wherever a
// colour is needed. Only `line` and `muted` change with increased contrast; the other colours
// follow light and dark alone.
struct ManagerColors {
    bool dark = false;
    bool highContrast = false;

    // Page, toolbar and column background.
    QColor canvas() const;
    // Tint of the pages' controls and of the current page's button.
    QColor accent() const;
    // Default text; the back button and the heading.
    QColor ink() const;
    // Dividers, hairlines, separators and card borders.
    QColor line() const;
    // The integration card's icon tile.
    QColor iconTile() const;
    // Secondary text and the buttons of the pages not shown.
    QColor muted() const;
    // Installed and imported marks.
    QColor positive() const;
    // Fill of every principal button.
    QColor action() const;
    // A page button under the pointer or pressed.
    QColor selection() const;
    // The cards' surface.
    QColor cardFill() const;

    bool operator==(const ManagerColors&) const = default;
};
