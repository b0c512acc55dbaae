/*
 * Draws two kinds of push button by hand, a general one in three looks and a checkable one for
 * pages, with one shared routine that centres symbol and title. Each button holds its own copy of
 * the palette, replaced by setColors(), and a hover flag kept by the enter and leave events; both
 * feed paintEvent(). sizeHint() uses the same icon and gap figures as the drawing, so the two must
 * change together. A page button's checked state is set from outside, through setSelected().
 */
#include "ManagerButtons.h"

#include "Fonts.h"
#include "PlainText.h"
#include "Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int iconGap = 5;

// Derives the icon's side from the text height, so symbols grow with the font: a font 16 high
// gives a 13 pixel icon. Both sizeHint() methods and drawLabel() use it, which keeps measured and
// painted widths equal.
int iconSide(const QFont& font) {
    return QFontMetrics(font).height() - 3;
}

// Symbol and title side by side, centred in `area`.
void drawLabel(QPainter& p, const QRect& area, const QFont& font, const QString& symbol,
               const QString& title, const QColor& colour) {
    const QFontMetrics metrics(font);
    const int side = iconSide(font);
    const bool hasIcon = !symbol.isEmpty();
    // In an area 100 wide starting at 0, a title 40 wide and an icon of 13 make 40 + 13 + 5 = 58,
    // so the icon starts at (100 - 58) / 2 = 21 and the title at 39.
    const int width = metrics.horizontalAdvance(title) + (hasIcon ? side + iconGap : 0);
    int x = area.left() + (area.width() - width) / 2;
    if (hasIcon) {
        const QIcon icon = Symbols::icon(symbol, colour);
        icon.paint(&p, QRect(x, area.center().y() - side / 2 + 1, side, side));
        x += side + iconGap;
    }
    p.setFont(font);
    p.setPen(colour);
    // Drawn as text: never a mnemonic, never markup.
    p.drawText(QRect(x, area.top(), area.right() - x + 1, area.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

QColor dimmed(QColor colour, bool enabled) {
    if (!enabled)
        colour.setAlphaF(colour.alphaF() * 0.45f);
    return colour;
}

} // namespace

ManagerButton::ManagerButton(Look look, const QString& title, const QString& symbol,
                             QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_symbol(symbol) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    switch (look) {
    case Look::principal:
        setFont(Fonts::ui(13, QFont::DemiBold));
        break;
    case Look::bordered:
        setFont(Fonts::ui(12, QFont::Medium));
        break;
    case Look::plain:
        setFont(Fonts::ui(12, QFont::DemiBold));
        break;
    }
}

void ManagerButton::setColors(const ManagerColors& colors) {
    if (m_colors == colors)
        return;
    m_colors = colors;
    update();
}

void ManagerButton::setControlSize(Size size) {
    m_size = size;
    updateGeometry();
}

QSize ManagerButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int icon = m_symbol.isEmpty() ? 0 : iconSide(font()) + iconGap;
    const int label = metrics.horizontalAdvance(text()) + icon;
    if (m_look == Look::plain)
        return {label + 2, metrics.height() + 6};
    // The principal button's title is inset 4 more on each side than a bordered one's.
    const int padding = m_look == Look::principal ? 2 * (10 + 4) : 2 * 12;
    // A title 60 wide with an icon of 13 makes a label of 78; at regular size the principal look
    // then asks for 78 + 28 = 106 by 28, the bordered one for 78 + 24 = 102 by 28.
    return {label + padding, m_size == Size::large ? 32 : 28};
}

void ManagerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // Inset by half a pixel so that the bordered look's 1 pixel pen, centred on the path, covers
    // whole pixels instead of blurring across two.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ink;
    switch (m_look) {
    case Look::principal: {
        QColor fill = m_colors.action();
        // Pressed outranks hover, and hover is tested together with `enabled` because m_hovered is
        // set without regard to the enabled state.
        if (isDown())
            fill = fill.darker(118);
        else if (m_hovered && enabled)
            fill = fill.lighter(112);
        p.setPen(Qt::NoPen);
        p.setBrush(dimmed(fill, enabled));
        p.drawRoundedRect(face, 6, 6);
        ink = dimmed(Qt::white, enabled);
        break;
    }
    case Look::bordered: {
        QColor fill = m_colors.cardFill();
        if (isDown())
            fill = m_colors.selection();
        else if (m_hovered && enabled)
            fill = m_colors.dark ? fill.lighter(125) : m_colors.canvas();
        p.setPen(QPen(m_colors.line(), 1));
        p.setBrush(fill);
        p.drawRoundedRect(face, 6, 6);
        ink = dimmed(m_colors.ink(), enabled);
        break;
    }
    case Look::plain:
        ink = dimmed(isDown() ? m_colors.muted() : m_colors.ink(), enabled);
        break;
    }
    if (hasFocus()) {
        p.setPen(QPen(m_colors.accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), 5, 5);
    }
    drawLabel(p, rect(), font(), m_symbol, text(), ink);
}

void ManagerButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ManagerButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

NavigationButton::NavigationButton(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol) {
    setText(title);
    setAccessibleName(title);
    setToolTip(PlainText::tooltip(title));
    setCheckable(true);
    // setSelected() checks and unchecks each button on its own. In an auto-exclusive group Qt
    // refuses to uncheck the checked button, which would block that.
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NavigationButton::setSelected(bool selected) {
    // The current page's title is drawn semibold, so the width can change.
    const bool changed = isChecked() != selected;
    setChecked(selected);
    if (changed)
        updateGeometry();
    update();
}

void NavigationButton::setColors(const ManagerColors& colors) {
    if (m_colors == colors)
        return;
    m_colors = colors;
    update();
}

QFont NavigationButton::labelFont() const {
    return Fonts::ui(12, isChecked() ? QFont::DemiBold : QFont::Medium);
}

QSize NavigationButton::sizeHint() const {
    // Measured semibold either way, so the row does not shift when the current page changes.
    const QFont font = Fonts::ui(12, QFont::DemiBold);
    // The closing 2 * 3 is the side inset paintEvent() gives the label. A title 24 wide at a font
    // height of 16 makes 24 + 13 + 5 + 6 = 48.
    const int width =
        QFontMetrics(font).horizontalAdvance(text()) + iconSide(font) + iconGap + 2 * 3;
    return {width, 34};
}

void NavigationButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    if (m_hovered || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_colors.selection());
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    const QColor ink = selected ? m_colors.accent() : m_colors.muted();
    drawLabel(p, rect().adjusted(3, 0, -3, 0), labelFont(), m_symbol, text(), ink);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_colors.accent());
        p.drawRoundedRect(QRectF(0, height() - 2, width(), 2), 1, 1);
    }
    if (hasFocus()) {
        p.setPen(QPen(m_colors.accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        // The ring ends 3 above the bottom to clear the underline: at a height of 34 its line runs
        // at 31, reaching 31.75 with the 1.5 pen, and the underline starts at 32.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -3), 4, 4);
    }
}

void NavigationButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavigationButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
