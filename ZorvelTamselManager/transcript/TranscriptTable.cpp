#include "TranscriptTable.h"

#include "Fonts.h"
#include "SidewaysScrollArea.h"
#include "TranscriptColors.h"
#include "TranscriptPainting.h"
#include "TranscriptReach.h"
#include "TranscriptText.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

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
    explicit TableCard(const TranscriptTable* table) : m_table(table) {
        // A taller card keeps what it drew; the table asks for the changed rows to be drawn.
        setAttribute(Qt::WA_StaticContents);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        using namespace TranscriptPainting;
        const TranscriptColors colours = TranscriptColors::of(this);
        const QList<int>& rowTops = m_table->rowTops();
        const QList<int>& rowHeights = m_table->rowHeights();
        QPainter p(this);
        // Only the rows of the card that are exposed are drawn, so a card thousands of rows tall
        // costs no more to draw than a short one.
        const QRect exposed = event->rect();
        const int top = exposed.top();
        const int bottom = exposed.bottom() + 1;
        fillRounded(p, top, bottom, size(), cornerRadius, colours.controlBackground);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        // Bands that reach a rounded corner follow it; a clip path would slow every fill down.
        const auto fillBand = [&](const QRect& band, const QColor& colour) {
            if (band.top() < cornerRadius || band.bottom() + 1 > height() - cornerRadius) {
                QPainterPath area;
                area.addRect(QRectF(band));
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.fillPath(shape.intersected(area), colour);
                p.restore();
            } else {
                fillTall(p, band, colour);
            }
        };
        QColor shade = colours.primary;
        // The first row that reaches the exposed area, its divider included.
        const auto from = std::upper_bound(rowTops.begin(), rowTops.end(), top - dividerHeight);
        for (qsizetype row = std::max<qsizetype>(0, (from - rowTops.begin()) - 1);
             row < rowTops.size() && rowTops[row] - dividerHeight < bottom; ++row) {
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
        strokeRounded(p, top, bottom, size(), cornerRadius, border);
    }

private:
    const TranscriptTable* m_table;
};

// Far wider than any cell's text: a cell measured at this width does not wrap.
constexpr int unwrappedWidth = 1 << 20;

} // namespace

TranscriptTable::TranscriptTable(const TranscriptTableData& data,
                                 std::function<void(const QString&)> openLink, QWidget* parent)
    : QWidget(parent), m_openLink(std::move(openLink)) {
    setObjectName(QStringLiteral("TranscriptTable"));
    // A growing table keeps what it drew: only the new rows are drawn (the card asks for them).
    setAttribute(Qt::WA_StaticContents);
    m_scroll = new SidewaysScrollArea(this);
    m_scroll->setAccessibleName(QStringLiteral("表格"));
    m_card = new TableCard(this);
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

namespace {

const QString& cellText(const TranscriptTableData& data, qsizetype row, qsizetype column) {
    return row == 0 ? data.header.at(column) : data.rows.at(row - 1).at(column);
}

} // namespace

void TranscriptTable::setData(const TranscriptTableData& data) {
    const qsizetype columns = data.header.size();
    const bool sameColumns = !m_rows.empty() && columns == m_data.header.size();
    // A streamed table grows at its end: the rows before the first that changed (counting the
    // header as row 0) keep their cells, their counted characters and their measures.
    qsizetype first = 0;
    if (sameColumns && data.alignments == m_data.alignments && data.header == m_data.header) {
        const qsizetype common = std::min(data.rows.size(), m_data.rows.size());
        first = 1;
        while (first - 1 < common && data.rows.at(first - 1) == m_data.rows.at(first - 1))
            ++first;
    }
    const qsizetype rowCount = data.rows.size() + 1;
    if (first == rowCount && qsizetype(m_rows.size()) == rowCount)
        return;
    if (!sameColumns) {
        for (Row& row : m_rows)
            releaseRow(row);
        m_rows.clear();
        m_counts.clear();
        m_widths.clear();
    }
    m_data = data;
    while (qsizetype(m_rows.size()) > rowCount) {
        releaseRow(m_rows.back());
        m_rows.pop_back();
    }
    m_rows.resize(std::size_t(rowCount));
    m_counts.resize(rowCount);
    for (qsizetype row = first; row < rowCount; ++row) {
        QList<int>& counts = m_counts[row];
        counts.resize(columns);
        for (qsizetype column = 0; column < columns; ++column)
            counts[column] = characterCount(cellText(data, row, column), countedCharacters);
    }
    QList<int> widths(columns, 0);
    for (const QList<int>& counts : std::as_const(m_counts)) {
        for (qsizetype column = 0; column < columns; ++column)
            widths[column] = std::max(widths[column], counts[column]);
    }
    for (int& width : widths)
        width = widthFor(width);
    const QList<int> oldWidths = std::exchange(m_widths, widths);
    const bool wider = oldWidths.size() == columns && widths != oldWidths;

    // The rows whose text changed are measured again; so are the earlier cells of a column that
    // changed width, except those that did not wrap in a column that only grew wider.
    qsizetype changedFrom = first;
    for (qsizetype column = 0; wider && column < columns; ++column) {
        if (widths[column] == oldWidths[column])
            continue;
        for (qsizetype row = 0; row < first; ++row) {
            if (widths[column] > oldWidths[column] && !m_rows[std::size_t(row)].wraps[column])
                continue;
            measureCell(row, column);
            changedFrom = std::min(changedFrom, row);
        }
    }
    // A few rows arriving below built ones are what a streamed table brings: their cells are
    // built at once (shown when the table settles) and measure themselves.
    const bool streamed = rowCount - first <= 8;
    for (qsizetype row = first; row < rowCount; ++row) {
        Row& r = m_rows[std::size_t(row)];
        r.cellHeights.resize(columns);
        r.wraps.resize(columns);
        if (streamed && r.cells.isEmpty() &&
            (row == 0 || !m_rows[std::size_t(row - 1)].cells.isEmpty())) {
            for (qsizetype column = 0; column < columns; ++column)
                r.cells.append(makeCell(row, column, m_card));
        }
        for (qsizetype column = 0; column < r.cells.size(); ++column) {
            r.cells[column]->setAlignment(alignmentOf(data.alignments.value(column)));
            r.cells[column]->setSource(cellText(data, row, column));
        }
        for (qsizetype column = 0; column < columns; ++column)
            measureCell(row, column);
    }

    m_tops.resize(rowCount);
    m_heights.resize(rowCount);
    const int oldHeight = m_cardHeight;
    int y = changedFrom > 0 ? m_tops[changedFrom - 1] + m_heights[changedFrom - 1] : 0;
    const int changedTop = y;
    for (qsizetype row = changedFrom; row < rowCount; ++row) {
        if (row > 0)
            y += dividerHeight;
        m_tops[row] = y;
        m_heights[row] = rowHeight(row);
        y += m_heights[row];
    }
    m_cardHeight = y;
    m_cardWidth = 0;
    for (int width : std::as_const(widths))
        m_cardWidth += width;

    // Another column width moves every cell; otherwise only the changed rows are placed. What
    // lies above them is drawn as it was, except the rounded bottom edge of a card that grew or
    // shrank, which the repaint reaches by starting one corner higher.
    m_unplacedFrom = wider ? 0 : std::min(m_unplacedFrom, changedFrom);
    const int repaintTop =
        wider ? 0 : std::max(0, std::min(changedTop, oldHeight) - int(cornerRadius) - 1);
    m_repaintFrom = std::min(m_repaintFrom, repaintTop);
    updateGeometry();
}

void TranscriptTable::measureCell(qsizetype row, qsizetype column) {
    Row& r = m_rows[std::size_t(row)];
    // A built cell measures itself; the others are measured by a text that is never shown.
    TranscriptText* text = column < r.cells.size() ? r.cells[column] : measurer(row == 0);
    text->setSource(cellText(m_data, row, column));
    const int height = text->heightForWidth(m_widths[column] - 2 * cellSideInset);
    r.cellHeights[column] = height;
    // Taller than one line of its font: wrapped, or a line made taller by what it holds. Either
    // way it is measured again for a wider column; every other cell keeps its height there.
    r.wraps[column] = height > lineHeight(row == 0);
}

int TranscriptTable::lineHeight(bool header) {
    int& height = m_lineHeights[header ? 0 : 1];
    if (height < 0) {
        TranscriptText* text = measurer(header);
        text->setSource(QStringLiteral("x"));
        height = text->heightForWidth(unwrappedWidth);
    }
    return height;
}

int TranscriptTable::rowHeight(qsizetype row) const {
    int height = 0;
    for (int cell : m_rows[std::size_t(row)].cellHeights)
        height = std::max(height, cell);
    // Cells of a row share its top; a short cell does not stretch.
    return height + 2 * cellTopInset;
}

TranscriptText* TranscriptTable::measurer(bool header) {
    TranscriptText*& text = m_measurers[header ? 0 : 1];
    if (!text) {
        text = new TranscriptText(TranscriptText::Source::markdown, this);
        text->setFont(Fonts::ui(13, header ? QFont::DemiBold : QFont::Normal));
        text->hide(); // stays hidden when the table is shown
        text->ensurePolished();
    }
    return text;
}

TranscriptText* TranscriptTable::makeCell(qsizetype row, qsizetype column, QWidget* parent) {
    auto* cell = new TranscriptText(TranscriptText::Source::markdown, parent);
    cell->setFont(Fonts::ui(13, row == 0 ? QFont::DemiBold : QFont::Normal));
    cell->setAlignment(alignmentOf(m_data.alignments.value(column)));
    cell->setSource(cellText(m_data, row, column));
    connect(cell, &QLabel::linkActivated, this, [this](const QString& link) {
        if (m_openLink)
            m_openLink(link);
    });
    return cell;
}

void TranscriptTable::releaseRow(Row& row) {
    // A row going away may still be on screen: its cells are deleted once the table settles.
    m_retired.append(row.cells);
    row.cells.clear();
}

void TranscriptTable::placeRow(qsizetype row) {
    const Row& r = m_rows[std::size_t(row)];
    int x = 0;
    for (qsizetype column = 0; column < r.cells.size(); ++column) {
        const QRect frame(x + cellSideInset, m_tops[row] + cellTopInset,
                          m_widths[column] - 2 * cellSideInset, r.cellHeights[column]);
        if (r.cells[column]->geometry() != frame)
            r.cells[column]->setGeometry(frame);
        x += m_widths[column];
    }
}

void TranscriptTable::settle() {
    qDeleteAll(std::exchange(m_retired, {}));
    const QSize size(m_cardWidth, m_cardHeight);
    if (m_card->size() != size)
        m_card->resize(size);
    if (m_repaintFrom < m_cardHeight)
        m_card->update(0, m_repaintFrom, m_cardWidth, m_cardHeight - m_repaintFrom);
    m_repaintFrom = std::numeric_limits<int>::max();

    // The card scrolls only sideways: its rows lie at the table's own heights.
    const QRect visible = TranscriptReach::visiblePart(this);
    const int reach = TranscriptReach::of(this);
    const auto rowAt = [this](int y) {
        const auto at = std::upper_bound(m_tops.begin(), m_tops.end(), y);
        return std::max<qsizetype>(0, (at - m_tops.begin()) - 1);
    };
    const qsizetype rows = qsizetype(m_rows.size());
    for (qsizetype row = 0; row < rows; ++row) {
        Row& r = m_rows[std::size_t(row)];
        if (r.cells.isEmpty())
            continue;
        const bool far =
            !visible.isEmpty() &&
            !TranscriptReach::near(visible, reach, m_tops[row], m_tops[row] + m_heights[row], 3);
        if (far) {
            qDeleteAll(std::exchange(r.cells, {}));
            continue;
        }
        if (row >= m_unplacedFrom) {
            placeRow(row);
            for (TranscriptText* cell : std::as_const(r.cells)) {
                if (cell->isHidden())
                    cell->show();
            }
        }
    }
    m_unplacedFrom = rows;
    if (visible.isEmpty())
        return;
    const qsizetype last = rowAt(visible.bottom() + reach);
    for (qsizetype row = rowAt(visible.top() - reach); row <= last && row < rows; ++row) {
        Row& r = m_rows[std::size_t(row)];
        if (!r.cells.isEmpty())
            continue;
        for (qsizetype column = 0; column < m_data.header.size(); ++column)
            r.cells.append(makeCell(row, column, m_card));
        placeRow(row);
        for (TranscriptText* cell : std::as_const(r.cells))
            cell->show();
    }
}

QList<QList<TranscriptText*>> TranscriptTable::cells() const {
    QList<QList<TranscriptText*>> result;
    for (const Row& row : m_rows)
        result.append(row.cells);
    return result;
}

SidewaysScrollArea::Extent TranscriptTable::extent() const {
    return {m_cardWidth, m_cardHeight, m_scroll->barHeight()};
}

int TranscriptTable::heightForWidth(int width) const {
    return extent().heightAt(width);
}

void TranscriptTable::resizeEvent(QResizeEvent*) {
    m_scroll->setGeometry(rect());
    settle();
}
