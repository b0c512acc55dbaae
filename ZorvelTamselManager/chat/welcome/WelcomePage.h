#pragma once

#include "ChatFrame.h"

#include <QScrollArea>

class ChatIntroduction;
class ChatView;
class QHBoxLayout;
class QVBoxLayout;
class WelcomeCard;

// The main column's page while the selected conversation has no entries: the welcome card
// (banner above the composer) and the starter cards below it, at most 800 wide, centred in the
// space below the header when they fit and scrolling vertically when they do not. The width of
// that space picks the banner's compact sizes and the side padding.
class WelcomePage : public QScrollArea {
    Q_OBJECT
public:
    explicit WelcomePage(ChatView& view, QWidget* parent = nullptr);

    ChatFrame::WelcomeMetrics metrics() const { return m_metrics; }
    ChatIntroduction* banner() const { return m_banner; }
    WelcomeCard* card() const { return m_card; }
    QWidget* starterRow() const { return m_starters; }

    // Puts the composer into the card, under the banner.
    void setComposer(QWidget* composer);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyMetrics();

    QWidget* m_content;
    QVBoxLayout* m_padding;
    WelcomeCard* m_card;
    ChatIntroduction* m_banner;
    QWidget* m_starters;
    ChatFrame::WelcomeMetrics m_metrics;
};
