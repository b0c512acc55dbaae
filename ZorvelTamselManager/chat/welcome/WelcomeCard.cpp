/*
 * Makes arbitrary child widgets look clipped to a rounded card without clipping them. The card
 * paints its fill below its children, and a frame widget kept above them repaints the corner areas
 * with the background and shadow that lie behind the card, then strokes the border. The shadow
 * falls outside the card's own area, so the parent paints it through the same method that the
 * frame uses for its corners, which makes the two match.
 */
#include "WelcomeCard.h"

#include "ChatFrame.h"
#include "ChatScreenState.h"
#include "ChatView.h"

#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QPainterPath cardShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, ChatFrame::welcomeCardRadius, ChatFrame::welcomeCardRadius);
    return path;
}

// Drawn over the card's content: the parts outside the rounded corners, repainted as what lies
// behind the card (the column background and the shadow), so the content looks clipped to the
// rounded shape; then the border. It takes no clicks.
class CardFrame : public QWidget {
public:
    explicit CardFrame(WelcomeCard* card) : QWidget(card), m_card(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The corners go first, so the border's curve is drawn over their inner edge.
        p.drawImage(QPointF(0, 0), corners());
        QPen pen(m_card->borderColour(), 1);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Inside the edge: the stroke's centre half a pixel in.
        const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The stroke's centre lies half a pixel inside the edge, so its radius is smaller by the
        // same half pixel and the curve stays parallel to the card's outline.
        p.drawRoundedRect(inner, ChatFrame::welcomeCardRadius - 0.5,
                          ChatFrame::welcomeCardRadius - 0.5);
    }

private:
    // The four corner pieces, made again only when the size or the colours change.
    const QImage& corners() {
        const ChatColors colours = ChatColors::of(this);
        const qreal scale = devicePixelRatioF();
        // The size is compared in device pixels: a 600 by 300 card at scale 1.5 needs a 900 by 450
        // image. A move to a screen with another scale therefore rebuilds the pieces too.
        if (m_corners.size() == size() * scale && m_background == colours.mainBackground &&
            m_shadowColour == colours.welcomeCardShadow)
            return m_corners;
        QImage image(size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Background and shadow are painted over the whole card area first, in the same order as
        // behind the card; the mask then removes all but the corners.
        p.fillRect(rect(), colours.mainBackground);
        m_card->paintShadow(p, QRectF(rect()));
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        outside = outside.subtracted(cardShape(QRectF(rect())));
        // This mode keeps what is already painted in proportion to the alpha of what is drawn
        // next: fully where the mask is opaque, partly along the antialiased curve and not at all
        // inside the card.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // The mask is a full-size image because its transparent inside must be drawn as well.
        // Filling the outside path directly would touch only the pixels under that path and leave
        // the middle of the card covered.
        QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(scale);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.fillPath(outside, Qt::black);
        }
        p.drawImage(QPointF(0, 0), mask);
        p.end();
        m_corners = image;
        m_background = colours.mainBackground;
        m_shadowColour = colours.welcomeCardShadow;
        return m_corners;
    }

    WelcomeCard* m_card;
    QImage m_corners;
    QColor m_background;
    QColor m_shadowColour;
};

} // namespace

WelcomeCard::WelcomeCard(ChatView& view, QWidget* parent)
    : QWidget(parent), m_view(view), m_body(new QVBoxLayout(this)),
      m_shadow(ChatFrame::welcomeCardRadius, ChatFrame::welcomeShadowRadius) {
    setObjectName(QStringLiteral("WelcomeCard"));
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    // The frame's own child event arrives while this pointer is still null, which is why
    // childEvent tests it.
    m_frame = new CardFrame(this);
    // Only the border depends on the editing state, so only the frame is repainted and the cached
    // corners are reused.
    connect(&view.state(), &ChatScreenState::editingChanged, m_frame,
            qOverload<>(&QWidget::update));
}

void WelcomeCard::paintShadow(QPainter& painter, const QRectF& card) {
    m_shadow.paint(painter, card, QPointF(0, ChatFrame::welcomeShadowOffset),
                   ChatColors::of(this).welcomeCardShadow);
}

QColor WelcomeCard::borderColour() const {
    const ChatColors colours = ChatColors::of(this);
    return m_view.state().editing() ? colours.welcomeCardBorderEditing : colours.welcomeCardBorder;
}

void WelcomeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(cardShape(QRectF(rect())), ChatColors::of(this).welcomeCardFill);
}

void WelcomeCard::resizeEvent(QResizeEvent* event) {
    m_frame->setGeometry(rect());
    // The frame is in no layout, so it has to be sized here by hand to cover the whole card.
    m_frame->raise();
    QWidget::resizeEvent(event);
}

void WelcomeCard::childEvent(QChildEvent* event) {
    // Whatever is added to the card stays under its corners and border.
    if (event->added() && m_frame && event->child() != m_frame)
        m_frame->raise();
    QWidget::childEvent(event);
}
