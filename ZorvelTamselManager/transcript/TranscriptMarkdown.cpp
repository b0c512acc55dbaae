#include "TranscriptMarkdown.h"

#include "TranscriptPainting.h"
#include "Fonts.h"
#include "TranscriptCode.h"
#include "TranscriptColors.h"
#include "TranscriptReach.h"
#include "TranscriptTable.h"
#include "TranscriptText.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace {

QFont blockFont(const TranscriptBlock& block) {
    if (block.kind == TranscriptBlock::Kind::heading)
        return Fonts::ui(block.level == 1 ? 20 : 16, QFont::DemiBold);
    return Fonts::ui(15);
}

} // namespace

TranscriptMarkdown::TranscriptMarkdown(std::function<void(const QString&)> openLink,
                                       QWidget* parent)
    : QWidget(parent), m_openLink(std::move(openLink)) {
    setObjectName(QStringLiteral("TranscriptMarkdown"));
    // Blocks are stacked from the top: when the message grows, what is drawn stays valid, and
    // only the new part is drawn, on the transcript's background.
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QWidget* TranscriptMarkdown::makeView(const TranscriptBlock& block) {
    QWidget* view = nullptr;
    switch (block.kind) {
    case TranscriptBlock::Kind::prose:
    case TranscriptBlock::Kind::heading: {
        auto* text = new TranscriptText(TranscriptText::Source::markdown, this);
        text->setBackdrop(TranscriptText::Backdrop::transcript);
        if (block.kind == TranscriptBlock::Kind::prose)
            text->setLineSpacing(5);
        else
            text->setAccessibleDescription(QStringLiteral("标题"));
        connect(text, &QLabel::linkActivated, this, [this](const QString& link) {
            if (m_openLink)
                m_openLink(link);
        });
        view = text;
        break;
    }
    case TranscriptBlock::Kind::code:
        view = new TranscriptCode(block.language, block.text, this);
        break;
    case TranscriptBlock::Kind::table:
        view = new TranscriptTable(block.table, m_openLink, this);
        break;
    }
    refresh(view, block);
    // Shown once placed: showing it here would mark its place on screen as changed before a
    // scrolling view has moved what is already drawn.
    return view;
}

void TranscriptMarkdown::refresh(QWidget* view, const TranscriptBlock& block) {
    switch (block.kind) {
    case TranscriptBlock::Kind::prose:
    case TranscriptBlock::Kind::heading: {
        auto* text = static_cast<TranscriptText*>(view);
        const QFont font = blockFont(block);
        if (text->font() != font)
            text->setFont(font);
        text->setSource(block.text);
        break;
    }
    case TranscriptBlock::Kind::code:
        static_cast<TranscriptCode*>(view)->setContent(block.language, block.text);
        break;
    case TranscriptBlock::Kind::table:
        static_cast<TranscriptTable*>(view)->setData(block.table);
        break;
    }
}

void TranscriptMarkdown::setBlocks(const QList<TranscriptBlock>& blocks) {
    // The shown blocks are updated one by one rather than shared with the caller's list: a
    // streamed answer's list is then the caller's alone, and extending it copies nothing.
    bool changed = blocks.size() != m_blocks.size();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TranscriptBlock& block = blocks.at(i);
        if (i < m_blocks.size()) {
            if (block == m_blocks.at(i))
                continue;
            m_unplaced = std::min(m_unplaced, i);
            QWidget*& view = m_views[i];
            if (view && m_blocks.at(i).kind == block.kind) {
                refresh(view, block);
            } else if (view) {
                m_retired.append(view);
                view = nullptr;
            }
            m_heights[i] = -1;
            m_extents[i].reset();
            m_blocks[i] = block;
        } else {
            m_unplaced = std::min(m_unplaced, i);
            m_views.append(nullptr);
            m_extents.append(std::nullopt);
            m_heights.append(-1);
            m_blocks.append(block);
        }
        changed = true;
    }
    while (m_blocks.size() > blocks.size()) {
        if (QWidget* view = m_views.takeLast())
            m_retired.append(view);
        m_extents.removeLast();
        m_heights.removeLast();
        m_blocks.removeLast();
    }
    if (!changed)
        return;
    updateGeometry();
    // Placed when the caller settles the message or gives it its new size, at the latest once
    // control is back in the event loop.
    if (!m_placePending) {
        m_placePending = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
}

void TranscriptMarkdown::settle() {
    place();
    // Tables build the cells of the rows that came into view, also when nothing changed.
    for (QWidget* view : std::as_const(m_views)) {
        if (auto* table = qobject_cast<TranscriptTable*>(view))
            table->settle();
    }
}

bool TranscriptMarkdown::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && m_placePending)
        place();
    return QWidget::event(event);
}

QWidget* TranscriptMarkdown::measurer(const TranscriptBlock& block) {
    const std::size_t slot = block.kind == TranscriptBlock::Kind::prose ? 0
                             : block.level == 1                         ? 1
                                                                        : 2;
    QWidget*& text = m_measurers[slot];
    if (!text) {
        text = makeView(block);
        text->hide(); // stays hidden when the message is shown
        text->ensurePolished();
    }
    return text;
}

int TranscriptMarkdown::measureBlock(qsizetype index, int width, int top, const QRect& visible,
                                     int reach) {
    const TranscriptBlock& block = m_blocks.at(index);
    const bool sideways =
        block.kind == TranscriptBlock::Kind::code || block.kind == TranscriptBlock::Kind::table;
    QWidget*& view = m_views[index];
    if (!view && sideways && m_extents[index])
        return m_extents[index]->heightAt(width);
    // A block near the visible part gets its view now, which measures it. So does a code block
    // or table never measured: its size comes from its whole content, which only its view holds.
    // Either is let go when the message is placed if it turns out to lie far away.
    if (!view && (sideways || TranscriptReach::near(visible, reach, top, top + 1, 1))) {
        view = makeView(block);
        m_unplaced = std::min(m_unplaced, index);
    }
    if (view)
        return view->heightForWidth(width);
    QWidget* text = measurer(block);
    refresh(text, block);
    return text->heightForWidth(width);
}

void TranscriptMarkdown::measure(int width) {
    if (width != m_width) {
        m_width = width;
        m_heights.fill(-1);
    }
    const QRect visible = TranscriptReach::visiblePart(this);
    const int reach = TranscriptReach::of(this);
    int total = 0;
    m_tops.resize(m_blocks.size());
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        if (i > 0)
            total += blockSpacing;
        if (i > 0 && m_blocks[i].kind == TranscriptBlock::Kind::heading)
            total += headingTopPadding;
        m_tops[i] = total;
        if (m_heights[i] < 0)
            m_heights[i] = measureBlock(i, width, total, visible, reach);
        total += m_heights[i];
    }
    m_total = total;
}

int TranscriptMarkdown::heightForWidth(int width) const {
    // Measuring may build the views of blocks that need one to be measured.
    const_cast<TranscriptMarkdown*>(this)->measure(width);
    return m_total;
}

QRect TranscriptMarkdown::blockFrame(qsizetype index) const {
    return {0, m_tops.value(index), m_width, m_heights.value(index)};
}

void TranscriptMarkdown::letGo(qsizetype index) {
    QWidget*& view = m_views[index];
    if (auto* code = qobject_cast<TranscriptCode*>(view))
        m_extents[index] = code->extent();
    else if (auto* table = qobject_cast<TranscriptTable*>(view))
        m_extents[index] = table->extent();
    delete view;
    view = nullptr;
}

void TranscriptMarkdown::place() {
    m_placePending = false;
    qDeleteAll(std::exchange(m_retired, {}));
    const int width = this->width();
    measure(width);
    // A streamed answer changes at its end: the blocks before the first change stay put.
    if (width != m_placedWidth) {
        m_placedWidth = width;
        m_unplaced = 0;
    }
    const QRect visible = TranscriptReach::visiblePart(this);
    const int reach = TranscriptReach::of(this);
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        QWidget*& view = m_views[i];
        const int top = m_tops[i];
        const int bottom = top + m_heights[i];
        if (view && !visible.isEmpty() && !TranscriptReach::near(visible, reach, top, bottom, 3)) {
            letGo(i);
            continue;
        }
        const bool fresh = !view && TranscriptReach::near(visible, reach, top, bottom, 1);
        if (fresh)
            view = makeView(m_blocks.at(i));
        if (!view || (!fresh && i < m_unplaced))
            continue;
        const QRect frame(0, top, width, m_heights[i]);
        if (view->geometry() != frame)
            view->setGeometry(frame);
        if (auto* code = qobject_cast<TranscriptCode*>(view))
            code->settle();
        else if (auto* table = qobject_cast<TranscriptTable*>(view))
            table->settle();
        if (view->isHidden())
            view->show();
    }
    m_unplaced = m_blocks.size();
}

void TranscriptMarkdown::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    for (const QRect& area : event->region())
        TranscriptPainting::fillTall(p, area, TranscriptColors::of(this).background);
}

void TranscriptMarkdown::resizeEvent(QResizeEvent* event) {
    if (event->oldSize().width() != width())
        update();
    place();
}
