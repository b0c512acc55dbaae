/*
 * Builds the small widgets that fill a card and colours them in a separate pass. The builders
 * leave dynamic properties on the widgets, naming an ink, a symbol or the separator role;
 * applyColors() later walks the tree, reads them and sets palettes and pixmaps. Until that walk
 * runs, symbol labels have no picture and text keeps its inherited colour, so widgets built later
 * need another walk. Card paints its own fill, while a separate child widget paints the border and
 * is kept above the other children.
 */
#include "ManagerCard.h"

#include "Fonts.h"
#include "ManagerButtons.h"
#include "Symbols.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Keys of the dynamic properties by which the builders talk to applyColors(). A property written
// under a different key would silently leave its widget uncoloured.
const char* const inkProperty = "managerInk";
const char* const symbolProperty = "managerSymbol";
const char* const ruleProperty = "managerRule";

QColor colourOf(ManagerCard::Ink ink, const ManagerColors& colors) {
    switch (ink) {
    case ManagerCard::Ink::ink:
        return colors.ink();
    case ManagerCard::Ink::muted:
        return colors.muted();
    case ManagerCard::Ink::accent:
        return colors.accent();
    case ManagerCard::Ink::positive:
        return colors.positive();
    }
    // Reached when the stored number names no Ink, since applyColors() casts the property without
    // checking it.
    return colors.ink();
}

void paintSymbol(QLabel* label, const QColor& colour) {
    const QString name = label->property(symbolProperty).toString();
    const int side = label->width() > 0 ? qMin(label->width(), label->height()) : 16;
    label->setPixmap(
        Symbols::icon(name, colour).pixmap(QSize(side, side), label->devicePixelRatioF()));
}

// The border above the card's content; clicks pass through it.
class CardBorder : public QWidget {
public:
    explicit CardBorder(Card* card) : QWidget(card), m_card(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        AccessibleMarks::hide(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_card->colors().line(), 1));
        p.setBrush(Qt::NoBrush);
        // The path is inset half a pixel, so its radius shrinks by the same half, from 14 to 13.5,
        // and the corners stay concentric with the fill from Card::paintEvent().
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Card::radius - 0.5,
                          Card::radius - 0.5);
    }

private:
    Card* m_card;
};

} // namespace

namespace ManagerCard {

void tint(QWidget* widget, Ink ink) {
    widget->setProperty(inkProperty, int(ink));
}

void applyColors(QWidget* root, const ManagerColors& colors) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren() descends through all levels but leaves out the root itself.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (auto* card = qobject_cast<Card*>(widget))
            card->setColors(colors);
        if (auto* button = qobject_cast<ManagerButton*>(widget))
            button->setColors(colors);
        if (auto* button = qobject_cast<NavigationButton*>(widget))
            button->setColors(colors);
        if (widget->property(ruleProperty).toBool()) {
            QPalette palette = widget->palette();
            // A separator is a plain widget that fills itself with its Window colour, so the line
            // colour goes into that role.
            palette.setColor(QPalette::Window, colors.line());
            widget->setPalette(palette);
        }
        const QVariant ink = widget->property(inkProperty);
        if (!ink.isValid())
            continue;
        const QColor colour = colourOf(Ink(ink.toInt()), colors);
        auto* label = qobject_cast<QLabel*>(widget);
        if (label && label->property(symbolProperty).isValid()) {
            // A symbol takes its colour through a newly rendered pixmap; the palette would not
            // tint it.
            paintSymbol(label, colour);
            continue;
        }
        QPalette palette = widget->palette();
        // Setting a role without naming a group sets it for the disabled state too, so marked text
        // keeps its ink when its widget is disabled.
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::Text, colour);
        widget->setPalette(palette);
    }
}

QLabel* text(const QString& text, int pixels, QFont::Weight weight, Ink ink, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Fonts::ui(pixels, weight));
    tint(label, ink);
    return label;
}

QLabel* symbol(const QString& name, int side, Ink ink, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(side, side);
    label->setProperty(symbolProperty, name);
    AccessibleMarks::hide(label);
    tint(label, ink);
    return label;
}

// Stores only the name. The pixmap on the label follows at the next applyColors() walk that
// reaches it.
void setSymbol(QLabel* label, const QString& name) {
    label->setProperty(symbolProperty, name);
}

QWidget* symbolText(const QString& symbolName, Ink symbolInk, const QString& value, Ink textInk,
                    int pixels, QFont::Weight weight, QWidget* parent) {
    auto* row = new AccessibleGroup(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* mark = symbol(symbolName, pixels + 2, symbolInk, row);
    mark->setObjectName(QStringLiteral("symbol"));
    auto* label = text(value, pixels, weight, textInk, row);
    label->setObjectName(QStringLiteral("text"));
    layout->addWidget(mark);
    layout->addWidget(label);
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return row;
}

QWidget* rule(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setProperty(ruleProperty, true);
    AccessibleMarks::hide(line);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QWidget* detailRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                   QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(24);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* heading = text(title, 13, QFont::DemiBold, Ink::ink, row);
    heading->setObjectName(QStringLiteral("rowTitle"));
    titles->addWidget(heading);
    if (subtitle) {
        auto* detail = text(*subtitle, 12, QFont::Normal, Ink::muted, row);
        detail->setWordWrap(true);
        titles->addWidget(detail);
    }
    layout->addLayout(titles, 1);
    // `trailing` must not be null; the row becomes its parent and so deletes it.
    trailing->setParent(row);
    layout->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

} // namespace ManagerCard

Card::Card(QWidget* parent) : AccessibleGroup(parent) {
    m_border = new CardBorder(this);
}

void Card::setColors(const ManagerColors& colors) {
    if (m_colors == colors)
        return;
    m_colors = colors;
    update();
    // The border keeps no colours of its own; it reads colors() from the card when it paints.
    m_border->update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_colors.cardFill());
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

void Card::resizeEvent(QResizeEvent* event) {
    // The border belongs to no layout, so its geometry has to follow the card by hand.
    m_border->setGeometry(rect());
    m_border->raise();
    QWidget::resizeEvent(event);
}

// Runs during the constructor as well: Qt reports the new border as a child before m_border is
// assigned, hence the null check.
void Card::childEvent(QChildEvent* event) {
    // Whatever the card gains later still lies under its border.
    if (event->added() && m_border && event->child() != m_border)
        m_border->raise();
    QWidget::childEvent(event);
}
