#pragma once

#include "SidewaysScrollArea.h"
#include "TranscriptBlock.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

// One answer drawn from its blocks, top to bottom with 10 between them: paragraphs and headings
// as inline Markdown, code blocks and tables by their own views. Blocks are kept by position, so
// when a streamed answer grows only the blocks whose content changed are redrawn, and a code
// block keeps its copy mark.
//
// An answer may hold a thousand blocks. Every block is measured once for a width, but views exist
// only for the blocks near the visible part of the window (see TranscriptReach): the others are
// measured without one, and a block whose view was let go keeps the size it had.
class TranscriptMarkdown : public QWidget {
    Q_OBJECT
public:
    static constexpr int blockSpacing = 10;
    static constexpr int headingTopPadding = 4;

    // `openLink` receives the destination of every link clicked in the message.
    explicit TranscriptMarkdown(std::function<void(const QString&)> openLink,
                                QWidget* parent = nullptr);

    // Takes the blocks and measures them. The changed views are placed by `settle()`, by a new
    // size, or else once control is back in the event loop: a view that scrolls the message
    // along can first move what is already drawn.
    void setBlocks(const QList<TranscriptBlock>& blocks);
    // Places what changed, builds the views that came near the visible part, lets go of those
    // far from it, and lets tables build the rows that came into view.
    void settle();
    const QList<TranscriptBlock>& blocks() const { return m_blocks; }
    // The view of each block, in order; null for a block far from the visible part.
    const QList<QWidget*>& blockViews() const { return m_views; }
    // Where each block lies at the width last measured.
    QRect blockFrame(qsizetype index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeView(const TranscriptBlock& block);
    // Shows `block` in `view`, which was made for a block of the same kind.
    void refresh(QWidget* view, const TranscriptBlock& block);
    void measure(int width);
    int measureBlock(qsizetype index, int width, int top, const QRect& visible, int reach);
    // The text that measures paragraphs or headings of `block`'s kind without a view.
    QWidget* measurer(const TranscriptBlock& block);
    void letGo(qsizetype index);
    void place();

    std::function<void(const QString&)> m_openLink;
    QList<TranscriptBlock> m_blocks;
    QList<QWidget*> m_views;
    // The size a code block or table had when its view was let go; none once its content changed.
    QList<std::optional<SidewaysScrollArea::Extent>> m_extents;
    // Heights of the blocks at m_width; -1 where a block changed since.
    QList<int> m_heights;
    QList<int> m_tops;
    int m_width = -1;
    int m_total = 0;
    int m_placedWidth = -1;
    qsizetype m_unplaced = 0; // views from here on may need a new frame
    bool m_placePending = false;
    QList<QWidget*> m_retired; // views of replaced blocks, deleted when the message is placed
    std::array<QWidget*, 3> m_measurers{}; // paragraph, first-level heading, other heading
};
