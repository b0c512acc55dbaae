#pragma once

#include "TranscriptBlock.h"

#include <QList>
#include <QWidget>

#include <functional>

// One answer drawn from its blocks, top to bottom with 10 between them: paragraphs and headings
// as inline Markdown, code blocks and tables by their own views. Blocks are kept by position, so
// when a streamed answer grows only the blocks whose content changed are redrawn, and a code
// block keeps its copy mark.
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
    // Places what changed and lets tables build the rows that came into view.
    void settle();
    const QList<TranscriptBlock>& blocks() const { return m_blocks; }
    // The view of each block, in order.
    const QList<QWidget*>& blockViews() const { return m_views; }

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
    void measure(int width) const;
    void place();

    std::function<void(const QString&)> m_openLink;
    QList<TranscriptBlock> m_blocks;
    QList<QWidget*> m_views;
    // Heights of the views at m_width; -1 where a view changed since.
    mutable QList<int> m_heights;
    mutable QList<int> m_tops;
    mutable int m_width = -1;
    mutable int m_total = 0;
    int m_placedWidth = -1;
    qsizetype m_unplaced = 0; // views from here on may need a new frame
    bool m_placePending = false;
    QList<QWidget*> m_retired; // views of replaced blocks, deleted when the message is placed
};
