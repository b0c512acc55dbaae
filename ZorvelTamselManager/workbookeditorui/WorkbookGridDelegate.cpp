#include "WorkbookGridDelegate.h"

#include "Appearance.h"
#include "Fonts.h"
#include "WorkbookGridModel.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QRegularExpression>

void WorkbookGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const bool enabled = option.state & QStyle::State_Enabled;
    drawLabel(painter, option.rect, option.palette, index.data(Qt::DisplayRole).toString(), false,
              index.data(WorkbookGridModel::HighlightRole).toBool(), enabled);
    // The keyboard's place in the grid, so Space presses the cell one can see.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        painter->save();
        painter->setPen(QPen(Appearance::accent(option.palette), 1));
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }
}

QSize WorkbookGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {cellWidth, cellHeight};
}

QString WorkbookGridDelegate::oneLine(const QString& text) {
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}]")));
    return cut < 0 ? text : text.left(cut) + QStringLiteral("…");
}

void WorkbookGridDelegate::drawLabel(QPainter* painter, const QRect& rect, const QPalette& palette,
                                     const QString& text, bool heading, bool active, bool enabled) {
    painter->save();
    if (heading)
        painter->fillRect(rect, Appearance::controlBackground(palette));
    else if (active)
        painter->fillRect(rect, Appearance::accent(palette, 0.22));

    const QFont font = Fonts::ui(fontPixels, heading ? QFont::DemiBold : QFont::Normal);
    painter->setFont(font);
    painter->setPen(palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const QRect inner = rect.adjusted(margin, 0, -margin, 0);
    const QString shown =
        QFontMetrics(font).elidedText(oneLine(text), Qt::ElideRight, inner.width());
    painter->drawText(inner, (heading ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                      shown);

    // Each label has a half-point border and neighbours touch, so every grid line is two
    // half-point lines: at one device pixel per point that is one pixel of twice the colour,
    // drawn here on the right and bottom edges (the headings give the first row and column
    // theirs).
    painter->setPen(QPen(Appearance::separator(palette, 2 * 0.55), 1));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->restore();
}
