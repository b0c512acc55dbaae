#include "TranscriptTable.h"

#include "Fonts.h"
#include "SidewaysScrollArea.h"
#include "TranscriptColors.h"
#include "TranscriptText.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>

namespace {

constexpr int cellSideInset = 10;
constexpr int cellTopInset = 8;
constexpr int dividerHeight = 1;
constexpr qreal cornerRadius = 9;

// Characters as the reader counts them, up to `limit`.
int characterCount(const QString& text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < limit && finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

Qt::Alignment alignmentOf(TranscriptTableData::Alignment alignment) {
    switch (alignment) {
    case TranscriptTableData::Alignment::center:
        return Qt::AlignHCenter | Qt::AlignTop;
    case TranscriptTableData::Alignment::trailing:
        return Qt::AlignRight | Qt::AlignTop;
    case TranscriptTableData::Alignment::leading:
        break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// The card: draws its background, header shade, banding, dividers and border around the cell
// texts, which the table places on it.
class TableCard : public QWidget {
public:
    explicit TableCard(QWidget* parent) : QWidget(parent) {
        // A taller card keeps what it drew; the table asks for the changed rows to be drawn.
        setAttribute(Qt::WA_StaticContents);
    }

    QList<int> rowTops;    // y of each row, header first
    QList<int> rowHeights; // height of each row

protected:
    void paintEvent(QPaintEvent* event) override {
        const TranscriptColors colours = TranscriptColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only the part of the card around what is exposed is shaped: a rounded rectangle whose
        // top and bottom lie beyond the exposed area unless they are the card's own, so a card
        // thousands of rows tall costs no more to draw than a short one.
        const QRect exposed = event->rect();
        const int margin = int(cornerRadius) + 2;
        const int top = std::max(0, exposed.top() - margin);
        const int bottom = std::min(height(), exposed.bottom() + 1 + margin);
        const QRectF frame(0, top, width(), bottom - top);
        QPainterPath shape;
        shape.addRoundedRect(frame, cornerRadius, cornerRadius);
        p.fillPath(shape, colours.controlBackground);
        // Bands that reach a rounded corner follow it; a clip path would slow every fill down.
        const auto fillBand = [&](const QRect& band, const QColor& colour) {
            if (band.top() < cornerRadius || band.bottom() + 1 > height() - cornerRadius) {
                QPainterPath area;
                area.addRect(QRectF(band));
                p.fillPath(shape.intersected(area), colour);
            } else {
                p.fillRect(band, colour);
            }
        };
        QColor shade = colours.primary;
        for (qsizetype row = 0; row < rowTops.size(); ++row) {
            const QRect band(0, rowTops[row], width(), rowHeights[row]);
            // A long table is mostly out of sight; its divider lies just above the band.
            if (band.bottom() < exposed.top() - dividerHeight || band.top() > exposed.bottom())
                continue;
            if (row == 0) {
                shade.setAlphaF(0.075f);
                fillBand(band, shade);
                continue;
            }
            shade.setAlphaF(0.1f);
            p.fillRect(QRect(0, rowTops[row] - dividerHeight, width(), dividerHeight), shade);
            // Body rows counted from 0: the odd ones are shaded.
            if ((row - 1) % 2 == 1) {
                shade.setAlphaF(0.035f);
                fillBand(band, shade);
            }
        }
        QColor border = colours.primary;
        border.setAlphaF(0.13f);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
                          cornerRadius - 0.5);
    }
};

} // namespace

TranscriptTable::TranscriptTable(const TranscriptTableData& data,
                                 std::function<void(const QString&)> openLink, QWidget* parent)
    : QWidget(parent), m_openLink(std::move(openLink)) {
    setObjectName(QStringLiteral("TranscriptTable"));
    // A growing table keeps what it drew: only the new rows are drawn (the card asks for them).
    setAttribute(Qt::WA_StaticContents);
    m_scroll = new SidewaysScrollArea(this);
    m_scroll->setAccessibleName(QStringLiteral("表格"));
    m_card = new TableCard(nullptr);
    m_scroll->setWidget(m_card);
    // The card draws its own rounded background; the corners stay transparent.
    m_card->setAutoFillBackground(false);
    setData(data);
}

QList<int> TranscriptTable::columnWidths(const TranscriptTableData& data) {
    QList<int> widths;
    for (qsizetype column = 0; column < data.header.size(); ++column) {
        int longest = characterCount(data.header.at(column), countedCharacters);
        for (const QStringList& row : data.rows)
            longest = std::max(longest, characterCount(row.value(column), countedCharacters));
        widths.append(widthFor(longest));
    }
    return widths;
}

int TranscriptTable::widthFor(int characters) {
    return std::clamp(10 * characters + 24, minimumColumn, maximumColumn);
}

void TranscriptTable::setData(const TranscriptTableData& data) {
    const bool sameColumns = data.header.size() == m_data.header.size() && !m_cells.isEmpty();
    if (!sameColumns) {
        for (const QList<TranscriptText*>& row : std::as_const(m_cells))
            qDeleteAll(row);
        m_cells.clear();
        m_counts.clear();
    }
    // A streamed table grows at its end: the rows before the first that changed (counting the
    // header as row 0) keep their cells, their counted characters and their places.
    qsizetype first = 0;
    if (sameColumns && data.alignments == m_data.alignments && data.header == m_data.header) {
        const qsizetype common = std::min(data.rows.size(), m_data.rows.size());
        first = 1;
        while (first - 1 < common && data.rows.at(first - 1) == m_data.rows.at(first - 1))
            ++first;
    }
    const qsizetype rows = data.rows.size() + 1;
    if (first == rows && m_cells.size() == rows)
        return;
    m_data = data;
    while (m_cells.size() > rows)
        qDeleteAll(m_cells.takeLast());
    while (m_cells.size() < rows)
        m_cells.append(makeRow(m_cells.isEmpty()));
    m_counts.resize(rows);
    for (qsizetype row = first; row < rows; ++row) {
        const QStringList& texts = row == 0 ? data.header : data.rows.at(row - 1);
        QList<int>& counts = m_counts[row];
        counts.resize(texts.size());
        for (qsizetype column = 0; column < texts.size(); ++column) {
            TranscriptText* cell = m_cells[row][column];
            cell->setAlignment(alignmentOf(data.alignments.value(column)));
            cell->setSource(texts.at(column));
            counts[column] = characterCount(texts.at(column), countedCharacters);
        }
    }
    QList<int> widths(data.header.size(), 0);
    for (const QList<int>& counts : std::as_const(m_counts)) {
        for (qsizetype column = 0; column < counts.size(); ++column)
            widths[column] = std::max(widths[column], counts[column]);
    }
    for (int& width : widths)
        width = widthFor(width);
    // Another column width moves every cell; otherwise only the changed rows are placed.
    const bool wider = widths != m_widths;
    m_widths = widths;
    layoutCard(wider ? 0 : first);
}

QList<TranscriptText*> TranscriptTable::makeRow(bool header) {
    QList<TranscriptText*> cells;
    for (qsizetype column = 0; column < m_data.header.size(); ++column) {
        auto* cell = new TranscriptText(TranscriptText::Source::markdown, m_card);
        cell->setFont(Fonts::ui(13, header ? QFont::DemiBold : QFont::Normal));
        connect(cell, &QLabel::linkActivated, this, [this](const QString& link) {
            if (m_openLink)
                m_openLink(link);
        });
        cell->show();
        cells.append(cell);
    }
    return cells;
}

void TranscriptTable::layoutCard(qsizetype from) {
    auto* card = static_cast<TableCard*>(m_card);
    from = std::min(from, card->rowTops.size());
    card->rowTops.resize(from);
    card->rowHeights.resize(from);
    int y = from > 0 ? card->rowTops.at(from - 1) + card->rowHeights.at(from - 1) : 0;
    const int changedTop = y;
    for (qsizetype row = from; row < m_cells.size(); ++row) {
        if (row > 0)
            y += dividerHeight;
        int rowHeight = 0;
        int x = 0;
        for (qsizetype column = 0; column < m_cells[row].size(); ++column) {
            TranscriptText* cell = m_cells[row][column];
            const int textWidth = m_widths[column] - 2 * cellSideInset;
            const int textHeight = cell->heightForWidth(textWidth);
            // Cells of a row share its top; a short cell does not stretch.
            cell->setGeometry(x + cellSideInset, y + cellTopInset, textWidth, textHeight);
            rowHeight = std::max(rowHeight, textHeight + 2 * cellTopInset);
            x += m_widths[column];
        }
        card->rowTops.append(y);
        card->rowHeights.append(rowHeight);
        y += rowHeight;
    }
    int width = 0;
    for (int w : std::as_const(m_widths))
        width += w;
    const int oldHeight = m_card->height();
    if (m_card->size() != QSize(width, y))
        m_card->resize(width, y);
    // What lies above the changed rows is drawn as it was, except the rounded bottom edge of a
    // card that grew or shrank, which the repaint reaches by starting one corner higher.
    const int repaintTop = std::max(0, std::min(changedTop, oldHeight) - int(cornerRadius) - 1);
    m_card->update(0, repaintTop, m_card->width(), m_card->height() - repaintTop);
    updateGeometry();
}

int TranscriptTable::heightForWidth(int width) const {
    const int bar =
        m_card->width() > width ? m_scroll->horizontalScrollBar()->sizeHint().height() : 0;
    return m_card->height() + bar;
}

void TranscriptTable::resizeEvent(QResizeEvent*) {
    m_scroll->setGeometry(rect());
}
