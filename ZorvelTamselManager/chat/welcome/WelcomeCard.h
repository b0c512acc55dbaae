#pragma once

#include "CardShadow.h"

#include <QWidget>

class ChatView;
class QVBoxLayout;

// The welcome page's card around the banner and the composer: the card fill, its rounded
// corners (also over the banner's picture), a one-pixel border inside its edge that turns blue
// while the editor is being edited, and a soft shadow that the card's parent paints through
// `paintShadow`, behind the card.
class WelcomeCard : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeCard(ChatView& view, QWidget* parent = nullptr);

    // The card's content, top to bottom; no margins or spacing of its own.
    QVBoxLayout* body() const { return m_body; }

    // Paints the card's shadow for a card at `card` in the painter's coordinates.
    void paintShadow(QPainter& painter, const QRectF& card);
    // The current border colour.
    QColor borderColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    ChatView& m_view;
    // Declared before the layout, whose creation already reports a child to `childEvent`.
    QWidget* m_frame = nullptr; // corners and border, above the content
    QVBoxLayout* m_body;
    CardShadow m_shadow;
};
