/*
 * Lays out the welcome page as a scrolled column: a card holding the banner and later the
 * composer, with the starter row below it. Stretches around this stack centre it while there is
 * room. The content widget paints the card's shadow, since the card cannot paint outside itself.
 * Every resize picks the padding and the banner's size again from the page's width.
 */
#include "WelcomePage.h"

#include "ChatIntroduction.h"
#include "ChatSuggestions.h"
#include "ChatView.h"
#include "WelcomeCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The scrolled content; paints the card's shadow behind the card.
class WelcomeContent : public QWidget {
public:
    using QWidget::QWidget;
    WelcomeCard* card = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!card)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card sits inside the stack, so its position has to be mapped to the content's
        // coordinates before painting.
        card->paintShadow(p, QRectF(QRect(card->mapTo(this, QPoint(0, 0)), card->size())));
    }
};

} // namespace

WelcomePage::WelcomePage(ChatView& view, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("WelcomePage"));
    setFrameShape(QFrame::NoFrame);
    // The content grows with the viewport, which gives the stretches spare height to share;
    // content taller than the viewport scrolls.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto* content = new WelcomeContent;
    m_content = content;

    // The stack of card and starter row, at most 800 wide and centred.
    auto* stack = new QWidget(content);
    stack->setMaximumWidth(ChatFrame::welcomeMaxWidth);
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(0);

    m_card = new WelcomeCard(view, stack);
    content->card = m_card;
    m_banner = new ChatIntroduction(view, m_card);
    m_card->body()->addWidget(m_banner);
    stackLayout->addWidget(m_card);

    m_starters = new QWidget(stack);
    m_starters->setObjectName(QStringLiteral("starterRow"));
    auto* starterLayout = new QHBoxLayout(m_starters);
    starterLayout->setContentsMargins(0, ChatFrame::starterTopPadding, 0, 0);
    starterLayout->setSpacing(0);
    starterLayout->addWidget(new ChatSuggestions(view, m_starters));
    stackLayout->addWidget(m_starters);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(0);
    // The stack takes the width up to its maximum and the ends share the rest: a row of 1000
    // leaves 100 on each side of 800.
    row->addWidget(stack, 1);
    row->addStretch(0);

    m_padding = new QVBoxLayout(content);
    m_padding->setSpacing(0);
    m_padding->addStretch(1);
    m_padding->addLayout(row);
    m_padding->addStretch(1);

    setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on; the column's colour shows
    // This needs both the padding layout and the banner, so it comes after they are created.
    applyMetrics();
}

void WelcomePage::setComposer(QWidget* composer) {
    m_card->body()->addWidget(composer);
    // Adding the composer to the layout moves it to a new parent, which hides a widget, so it is
    // shown explicitly.
    composer->show();
}

void WelcomePage::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    applyMetrics();
}

void WelcomePage::applyMetrics() {
    // The page's own width is used, not the viewport's, so a scroll bar that appears does not
    // change the metrics.
    m_metrics = ChatFrame::welcomeMetrics(width());
    const int side = m_metrics.horizontalPadding;
    const int vertical = ChatFrame::welcomeVerticalPadding;
    m_padding->setContentsMargins(side, vertical, side, vertical);
    m_banner->setCompact(m_metrics.compact);
}
