#include "TranscriptMarkdown.h"

#include "TranscriptPainting.h"
#include "Fonts.h"
#include "TranscriptCode.h"
#include "TranscriptColors.h"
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
        if (i < m_views.size() && m_blocks.at(i).kind == block.kind) {
            if (block == m_blocks.at(i))
                continue;
            m_unplaced = std::min(m_unplaced, i);
            refresh(m_views[i], block);
            m_heights[i] = -1;
            m_blocks[i] = block;
        } else if (i < m_views.size()) {
            m_unplaced = std::min(m_unplaced, i);
            m_retired.append(m_views[i]);
            m_views[i] = makeView(block);
            m_heights[i] = -1;
            m_blocks[i] = block;
        } else {
            m_unplaced = std::min(m_unplaced, i);
            m_views.append(makeView(block));
            m_heights.append(-1);
            m_blocks.append(block);
        }
        changed = true;
    }
    while (m_views.size() > blocks.size()) {
        m_retired.append(m_views.takeLast());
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

void TranscriptMarkdown::measure(int width) const {
    if (width != m_width) {
        m_width = width;
        m_heights.fill(-1);
    }
    int total = 0;
    m_tops.resize(m_views.size());
    for (qsizetype i = 0; i < m_views.size(); ++i) {
        if (m_heights[i] < 0)
            m_heights[i] = m_views[i]->heightForWidth(width);
        if (i > 0)
            total += blockSpacing;
        if (i > 0 && m_blocks[i].kind == TranscriptBlock::Kind::heading)
            total += headingTopPadding;
        m_tops[i] = total;
        total += m_heights[i];
    }
    m_total = total;
}

int TranscriptMarkdown::heightForWidth(int width) const {
    measure(width);
    return m_total;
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
    for (qsizetype i = m_unplaced; i < m_views.size(); ++i) {
        QWidget* view = m_views[i];
        const QRect frame(0, m_tops[i], width, m_heights[i]);
        if (view->geometry() != frame)
            view->setGeometry(frame);
        if (auto* code = qobject_cast<TranscriptCode*>(view))
            code->settle();
        else if (auto* table = qobject_cast<TranscriptTable*>(view))
            table->settle();
        if (view->isHidden())
            view->show();
    }
    m_unplaced = m_views.size();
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
