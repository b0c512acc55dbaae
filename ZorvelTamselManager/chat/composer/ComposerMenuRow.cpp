/*
 * Measures and paints a single popup row and supplies the shared pieces around it: the scrolling
 * list, the panel background and muted labels. sizeHint() and paintEvent() walk through the same
 * sequence of padding, icon frame, text and detail, so a change to one needs the same change in
 * the other. Colours are looked up at each paint and not stored in the row.
 */
#include "ComposerMenuRow.h"

#include "ChatColors.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QLabel>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int horizontalPadding = 7;
}

// Unparenting takes the row out of its layout and its parent's children at once, so a list being
// refilled no longer counts it while the deletion is pending.
void retire(QWidget* row) {
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
}

ComposerMenuRow::ComposerMenuRow(const QString& text, const QString& detail, Look look,
                                 QWidget* parent)
    : QAbstractButton(parent), m_detail(detail), m_look(std::move(look)) {
    setText(text);
    // A click must leave the focus in the editor, because ComposerMenuKeys offers keys only while
    // the editor has it.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(m_look.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QString());
}

void ComposerMenuRow::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QSize ComposerMenuRow::sizeHint() const {
    const QFontMetrics text(m_look.textFont);
    // With no icon, a text of 60, a detail of 80 and a spacing of 9 the width is 14 + 60 + 9 + 80
    // = 163. A fixed textWidth replaces the measured one.
    int width = 2 * horizontalPadding +
                (m_look.textWidth ? m_look.textWidth : text.horizontalAdvance(this->text()));
    if (!m_look.icon.isNull())
        width += m_look.iconWidth + m_look.spacing;
    if (!m_detail.isEmpty())
        width += m_look.spacing + QFontMetrics(m_look.detailFont).horizontalAdvance(m_detail);
    return {width, m_look.height};
}

void ComposerMenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_highlighted) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_look.radius, m_look.radius);
        p.fillPath(shape, ChatColors::accent(m_look.highlightOpacity));
    }
    const ChatColors colours = ChatColors::of(this);
    int x = horizontalPadding;
    const int right = width() - horizontalPadding;
    if (!m_look.icon.isNull()) {
        const int side = 16;
        m_look.icon.paint(
            &p, QRect(x + (m_look.iconWidth - side) / 2, (height() - side) / 2, side, side));
        x += m_look.iconWidth + m_look.spacing;
    }
    p.setFont(m_look.textFont);
    p.setPen(colours.strongForeground);
    // Measured on the painter: the screen's resolution may differ from the default device's.
    const QFontMetrics text = p.fontMetrics();
    const int natural = text.horizontalAdvance(this->text());
    // In a row 200 wide without an icon, x is 7 and right is 193: a text of 250 is elided to 186,
    // one of 60 is drawn whole. A fixed textWidth is used as it is, so details line up in a
    // column.
    const int frame = m_look.textWidth ? m_look.textWidth : std::min(natural, right - x);
    // Elided only when it really does not fit the space left.
    const QString shown = natural <= std::max(frame, right - x) && !m_look.textWidth
                              ? this->text()
                              : text.elidedText(this->text(), m_look.elide, frame);
    p.drawText(QRect(x, 0, std::max(frame, right - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
    x += frame + m_look.spacing;
    // The detail gets only what is left. After a text that filled the row, x lies past `right` and
    // the detail is dropped.
    if (!m_detail.isEmpty() && x < right) {
        p.setFont(m_look.detailFont);
        p.setPen(colours.mutedForeground);
        const QFontMetrics detail = p.fontMetrics();
        p.drawText(QRect(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   detail.elidedText(m_detail, Qt::ElideRight, right - x));
    }
}

void ComposerMenuRow::paintPanel(QWidget* panel) {
    QPainter p(panel);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ChatColors::of(panel).mutedForeground;
    fill.setAlphaF(0.06);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(panel->rect()), 8, 8);
    p.fillPath(shape, fill);
}

QScrollArea* ComposerMenuRow::list(const QString& name, QVBoxLayout** rows, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long rows are elided and need no sideways
    // scrolling.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    *rows = new QVBoxLayout(content);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(0);
    // The area takes ownership of the content, whose layout is already in place as QScrollArea
    // requires.
    area->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on
    return area;
}

// The colour is read once, at the call, and then stays in the label's own palette.
void ComposerMenuRow::mute(QLabel* label) {
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, ChatColors::of(label).mutedForeground);
    label->setPalette(muted);
}
