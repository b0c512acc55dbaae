#pragma once

#include <QStyledItemDelegate>

class QPainter;

// Draws the labels of the workbook grid: headings (column letters, row numbers, the corner) on
// the control background in semibold, data cells on the grid's background tinted with the accent
// colour while highlighted. Every label is one line, cut with an ellipsis, inside 7 pixels on
// either side, with a hairline border that meets its neighbours' to form the grid lines.
class WorkbookGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cellWidth = 112;
    static constexpr int rowWidth = 53;
    static constexpr int cellHeight = 27;
    static constexpr int margin = 7;
    static constexpr int fontPixels = 12;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // One label of the grid in `rect`. `heading` for letters, numbers and the corner; `active`
    // when the cell lies in the highlighted area.
    static void drawLabel(QPainter* painter, const QRect& rect, const QPalette& palette,
                          const QString& text, bool heading, bool active, bool enabled);
    // The text as one line: what follows a line break is cut like an overlong text.
    static QString oneLine(const QString& text);
};
