#include "TranscriptTable.h"

#include "Fonts.h"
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
        p.setClipPath(shape);
        p.fillRect(rect(), colours.controlBackground);
        QColor shade = colours.primary;
        for (qsizetype row = 0; row < rowTops.size(); ++row) {
            const QRect band(0, rowTops[row], width(), rowHeights[row]);
            if (row == 0) {
                shade.setAlphaF(0.075f);
                p.fillRect(band, shade);
                continue;
            }
            shade.setAlphaF(0.1f);
            p.fillRect(QRect(0, rowTops[row] - dividerHeight, width(), dividerHeight), shade);
            // Body rows counted from 0: the odd ones are shaded.
            if ((row - 1) % 2 == 1) {
                shade.setAlphaF(0.035f);
                p.fillRect(band, shade);
            }
        }
        p.setClipping(false);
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
    m_scroll = new QScrollArea(this);
    m_scroll->setAccessibleName(QStringLiteral("表格"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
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
    const bool sameShape = data.header.size() == m_data.header.size() &&
                           data.rows.size() == m_data.rows.size() && !m_cells.isEmpty();
    m_data = data;
    m_widths = columnWidths(data);
    if (!sameShape)
        rebuild();
    QList<QStringList> texts = {data.header};
    texts.append(data.rows);
    for (qsizetype row = 0; row < texts.size(); ++row) {
        for (qsizetype column = 0; column < texts[row].size(); ++column) {
            TranscriptText* cell = m_cells[row][column];
            cell->setAlignment(alignmentOf(data.alignments.value(column)));
            cell->setSource(texts[row][column]);
        }
    }
    layoutCard();
}

void TranscriptTable::rebuild() {
    for (const QList<TranscriptText*>& row : std::as_const(m_cells))
        qDeleteAll(row);
    m_cells.clear();
    const int rows = int(m_data.rows.size()) + 1;
    for (int row = 0; row < rows; ++row) {
        QList<TranscriptText*> cells;
        for (qsizetype column = 0; column < m_data.header.size(); ++column) {
            auto* cell = new TranscriptText(TranscriptText::Source::markdown, m_card);
            cell->setFont(Fonts::ui(13, row == 0 ? QFont::DemiBold : QFont::Normal));
            connect(cell, &QLabel::linkActivated, this, [this](const QString& link) {
                if (m_openLink)
                    m_openLink(link);
            });
            cell->show();
            cells.append(cell);
        }
        m_cells.append(cells);
    }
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
