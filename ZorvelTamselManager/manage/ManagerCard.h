#pragma once

#include "AccessibleMarks.h"
#include "ManagerColors.h"

#include <QFont>
#include <QWidget>

#include <optional>

class QLabel;

// The small pieces the cards of the management pages are built from. Each piece names the
// palette colour it is drawn in; applyColors() then paints a whole tree in the palette of the
// moment, so a change of appearance or contrast only walks the tree again.
namespace ManagerCard {

enum class Ink { ink, muted, accent, positive };

// Marks `widget`'s text (or symbol) to be drawn in `ink`.
void tint(QWidget* widget, Ink ink);
// Draws every marked widget, button and card under `root` (itself included) in `colors`.
void applyColors(QWidget* root, const ManagerColors& colors);

// A label that shows `text` literally, at `pixels` in `weight`, in `ink`.
QLabel* text(const QString& text, int pixels, QFont::Weight weight, Ink ink,
             QWidget* parent = nullptr);
// A symbol `side` pixels square in `ink`, hidden from assistive technology.
QLabel* symbol(const QString& name, int side, Ink ink, QWidget* parent = nullptr);
// A symbol followed by a text on one line; the two may be drawn in different colours. Only the
// text reaches assistive technology; it is the row's child named "text".
QWidget* symbolText(const QString& symbolName, Ink symbolInk, const QString& text, Ink textInk,
                    int pixels, QFont::Weight weight, QWidget* parent = nullptr);
// Changes the symbol of a label made by symbol().
void setSymbol(QLabel* label, const QString& name);

// A horizontal separator in `line`, as wide as offered; hidden from assistive technology.
QWidget* rule(QWidget* parent = nullptr);

// A titled row: the title at 13 semibold with an optional wrapping subtitle under it, then
// `trailing` at the right edge; at least 24 high.
QWidget* detailRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                   QWidget* parent = nullptr);

} // namespace ManagerCard

// The card surface: a rounded rectangle in the card fill, with a 1-pixel `line` border drawn on
// top of whatever the card holds. The border is decoration, hidden from assistive technology.
class Card : public AccessibleGroup {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);
    void setColors(const ManagerColors& colors);
    const ManagerColors& colors() const { return m_colors; }

    static constexpr qreal radius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    ManagerColors m_colors;
    QWidget* m_border = nullptr;
};
