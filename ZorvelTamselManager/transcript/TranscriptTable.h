#pragma once

#include "SidewaysScrollArea.h"
#include "TranscriptBlock.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class TranscriptText;

// A pipe table of an answer: measured columns, a shaded header, dividers between rows and every
// second body row banded, on a rounded card that scrolls sideways when it is wider than the
// message column.
//
// A streamed table may grow to thousands of rows. Every row is measured once, when its text
// arrives, but cell views exist only for the rows near the visible part of the window: a table
// of any length costs the same to draw, to extend and to widen.
class TranscriptTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumn = 86;
    static constexpr int maximumColumn = 244;
    // Characters counted per cell when measuring a column.
    static constexpr int countedCharacters = 30;

    TranscriptTable(const TranscriptTableData& data, std::function<void(const QString&)> openLink,
                    QWidget* parent = nullptr);

    // Takes new content and measures it; nothing moves on screen until `settle()` (or a new
    // size), so that a view scrolling the table along first moves what is already drawn.
    void setData(const TranscriptTableData& data);
    const TranscriptTableData& data() const { return m_data; }
    // Gives the card its size, places the changed rows and builds the cells of the rows that
    // have come near the visible part of the window (those far from it are let go).
    void settle();

    // One width per column: ten per character of the longest cell (header included, at most 30
    // characters counted) plus 24, kept between 86 and 244.
    static QList<int> columnWidths(const TranscriptTableData& data);
    // The width of a column whose longest cell has `characters` characters.
    static int widthFor(int characters);

    // The card inside the sideways scroll area, and the cell texts row by row (header first); a
    // row far from the visible part has no cells built.
    QWidget* card() const { return m_card; }
    QList<QList<TranscriptText*>> cells() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The card's size and the sideways bar it needs when wider than its room.
    SidewaysScrollArea::Extent extent() const;

    // Row tops and heights on the card, header first: what the card draws its bands from.
    const QList<int>& rowTops() const { return m_tops; }
    const QList<int>& rowHeights() const { return m_heights; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QList<int> cellHeights; // each cell's text height at its column's width
        // Whether the cell's text wraps at that width: only such a cell can change height when
        // its column grows wider.
        QList<bool> wraps;
        QList<TranscriptText*> cells; // empty while the row is far from the visible part
    };

    void measureCell(qsizetype row, qsizetype column);
    int rowHeight(qsizetype row) const;
    TranscriptText* makeCell(qsizetype row, qsizetype column, QWidget* parent);
    // The measuring text for the header or the body font; never shown.
    TranscriptText* measurer(bool header);
    // The height of one plain line in the header or the body font.
    int lineHeight(bool header);
    void releaseRow(Row& row);
    void placeRow(qsizetype row);

    TranscriptTableData m_data;
    std::function<void(const QString&)> m_openLink;
    QList<int> m_widths;
    QList<QList<int>> m_counts; // characters counted per cell, row by row (header first)
    std::vector<Row> m_rows;    // header first
    QList<int> m_tops;
    QList<int> m_heights;
    int m_cardWidth = 0;
    int m_cardHeight = 0;
    // What the next settle() has to do beyond building rows that came into view.
    qsizetype m_unplacedFrom = 0;     // built rows from here on need their cells placed again
    int m_repaintFrom = 0;            // the card is drawn again from this height down
    QList<TranscriptText*> m_retired; // cells of rows that went away, deleted by settle()
    std::array<TranscriptText*, 2> m_measurers{};
    std::array<int, 2> m_lineHeights{-1, -1};
    SidewaysScrollArea* m_scroll;
    QWidget* m_card;
};
