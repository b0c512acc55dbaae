#include "TranscriptTable.h"

#include "Fonts.h"
#include "SidewaysScrollArea.h"
#include "TranscriptColors.h"
#include "TranscriptText.h"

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
    explicit TableCard(QWidget* parent) : QWidget(parent) {}

    QList<int> rowTops;    // y of each row, header first
    QList<int> rowHeights; // height of each row

protected:
    void paintEvent(QPaintEvent*) override {
        const TranscriptColors colours = TranscriptColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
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
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
                          cornerRadius - 0.5);
    }
};

} // namespace

TranscriptTable::TranscriptTable(const TranscriptTableData& data,
                                 std::function<void(const QString&)> openLink, QWidget* parent)
    : QWidget(parent), m_openLink(std::move(openLink)) {
    setObjectName(QStringLiteral("TranscriptTable"));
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
        widths.append(std::clamp(10 * longest + 24, minimumColumn, maximumColumn));
    }
    return widths;
}

void TranscriptTable::setData(const TranscriptTableData& data) {
    if (data == m_data && !m_cells.isEmpty())
        return;
    if (data.header.size() != m_data.header.size()) {
        for (const QList<TranscriptText*>& row : std::as_const(m_cells))
            qDeleteAll(row);
        m_cells.clear();
    }
    m_data = data;
    m_widths = columnWidths(data);
    // A streamed table grows a row at a time: rows already shown are kept.
    const qsizetype rows = data.rows.size() + 1;
    while (m_cells.size() > rows)
        qDeleteAll(m_cells.takeLast());
    while (m_cells.size() < rows)
        m_cells.append(makeRow(m_cells.isEmpty()));
    for (qsizetype row = 0; row < rows; ++row) {
        const QStringList& texts = row == 0 ? data.header : data.rows.at(row - 1);
        for (qsizetype column = 0; column < texts.size(); ++column) {
            TranscriptText* cell = m_cells[row][column];
            cell->setAlignment(alignmentOf(data.alignments.value(column)));
            cell->setSource(texts.at(column));
        }
    }
    layoutCard();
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

void TranscriptTable::layoutCard() {
    auto* card = static_cast<TableCard*>(m_card);
    card->rowTops.clear();
    card->rowHeights.clear();
    int y = 0;
    for (qsizetype row = 0; row < m_cells.size(); ++row) {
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
    if (m_card->size() != QSize(width, y))
        m_card->resize(width, y);
    m_card->update();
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
