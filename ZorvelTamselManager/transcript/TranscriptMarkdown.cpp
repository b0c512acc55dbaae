#include "TranscriptMarkdown.h"

#include "Fonts.h"
#include "TranscriptCode.h"
#include "TranscriptTable.h"
#include "TranscriptText.h"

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
    view->setProperty("blockKind", int(block.kind));
    update(view, block);
    view->show();
    return view;
}

void TranscriptMarkdown::update(QWidget* view, const TranscriptBlock& block) {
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
    bool changed = blocks.size() != m_blocks.size();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TranscriptBlock& block = blocks.at(i);
        if (i < m_views.size() && m_views[i]->property("blockKind").toInt() == int(block.kind)) {
            if (block == m_blocks.at(i))
                continue;
            update(m_views[i], block);
            m_heights[i] = -1;
        } else if (i < m_views.size()) {
            delete m_views[i];
            m_views[i] = makeView(block);
            m_heights[i] = -1;
        } else {
            m_views.append(makeView(block));
            m_heights.append(-1);
        }
        changed = true;
    }
    while (m_views.size() > blocks.size()) {
        delete m_views.takeLast();
        m_heights.removeLast();
    }
    m_blocks = blocks;
    if (!changed)
        return;
    updateGeometry();
    place();
}

void TranscriptMarkdown::measure(int width) const {
    if (width != m_width) {
        m_width = width;
        m_heights.fill(-1);
    }
    int total = 0;
    for (qsizetype i = 0; i < m_views.size(); ++i) {
        if (m_heights[i] < 0)
            m_heights[i] = m_views[i]->heightForWidth(width);
        if (i > 0)
            total += blockSpacing;
        if (i > 0 && m_blocks[i].kind == TranscriptBlock::Kind::heading)
            total += headingTopPadding;
        total += m_heights[i];
    }
    m_total = total;
}

int TranscriptMarkdown::heightForWidth(int width) const {
    measure(width);
    return m_total;
}

void TranscriptMarkdown::place() {
    const int width = this->width();
    measure(width);
    int y = 0;
    for (qsizetype i = 0; i < m_views.size(); ++i) {
        if (i > 0)
            y += blockSpacing;
        if (i > 0 && m_blocks[i].kind == TranscriptBlock::Kind::heading)
            y += headingTopPadding;
        const QRect frame(0, y, width, m_heights[i]);
        if (m_views[i]->geometry() != frame)
            m_views[i]->setGeometry(frame);
        y += m_heights[i];
    }
}

void TranscriptMarkdown::resizeEvent(QResizeEvent*) {
    place();
}
