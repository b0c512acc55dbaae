#pragma once

#include "TranscriptBlock.h"

#include <QList>
#include <QWidget>

#include <functional>

class QScrollArea;
class TranscriptText;

// A pipe table of an answer: measured columns, a shaded header, dividers between rows and every
// second body row banded, on a rounded card that scrolls sideways when it is wider than the
// message column.
class TranscriptTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumn = 86;
    static constexpr int maximumColumn = 244;
    // Characters counted per cell when measuring a column.
    static constexpr int countedCharacters = 30;

    TranscriptTable(const TranscriptTableData& data, std::function<void(const QString&)> openLink,
                    QWidget* parent = nullptr);

    void setData(const TranscriptTableData& data);
    const TranscriptTableData& data() const { return m_data; }

    // One width per column: ten per character of the longest cell (header included, at most 30
    // characters counted) plus 24, kept between 86 and 244.
    static QList<int> columnWidths(const TranscriptTableData& data);
    // The width of a column whose longest cell has `characters` characters.
    static int widthFor(int characters);

    // The card inside the sideways scroll area, and the cell texts row by row (header first).
    QWidget* card() const { return m_card; }
    QList<QList<TranscriptText*>> cells() const { return m_cells; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<TranscriptText*> makeRow(bool header);
    // Places the rows from `from` on (0 is the header) below the ones placed before.
    void layoutCard(qsizetype from);

    TranscriptTableData m_data;
    std::function<void(const QString&)> m_openLink;
    QList<int> m_widths;
    QList<QList<int>> m_counts; // characters counted per cell, row by row (header first)
    QScrollArea* m_scroll;
    QWidget* m_card;
    QList<QList<TranscriptText*>> m_cells;
};
