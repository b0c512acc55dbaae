/*
 * Stacks a status label over a card with the editor and the controls, and keeps both in step with
 * the chat and the model. Changes in either lead to sync(), which rereads everything and sets
 * texts, margins and heights for the welcome or the docked layout. The card widget only holds the
 * children; its background is painted here, on the parent, from the card's geometry.
 */
#include "ChatComposer.h"

#include "ChatFrame.h"
#include "ChatScreenState.h"
#include "ChatView.h"
#include "ComposerControls.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "PlainText.h"
#include "TaskEditor.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ChatComposer::ChatComposer(ChatView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ChatComposer"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(ChatFrame::composerCardGap);
    m_status = PlainText::label(QString(), this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(m_status);

    m_card = new QWidget(this);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setSpacing(5);
    m_editor = new TaskEditor(view, m_card);
    m_cardLayout->addWidget(m_editor);
    m_controls = new ComposerControls(view, m_card);
    m_cardLayout->addWidget(m_controls);
    outer->addWidget(m_card);

    ManagerChat& chat = view.chat();
    // The loop works because these signals share one member pointer type; one with a different
    // signature needs its own connect, as below.
    for (auto signal : {&ManagerChat::threadsChanged, &ManagerChat::selectedIDChanged,
                        &ManagerChat::pendingPromptChanged, &ManagerChat::statusChanged})
        connect(&chat, signal, this, &ChatComposer::sync);
    connect(&view.model(), &ManagerModel::statusChanged, this, &ChatComposer::sync);
    // Editing affects only the border colour, so a repaint is enough and the layout stays
    // untouched.
    connect(&view.state(), &ChatScreenState::editingChanged, this, qOverload<>(&QWidget::update));
    // The first call gives the label, margins and editor height their starting values; no signal
    // has arrived yet.
    sync();
}

void ChatComposer::sync() {
    m_welcome = m_view.chat().messages().isEmpty();
    const QString status = m_view.status();
    m_status->setText(status);
    // A hidden label also gives up its place and the spacing below it, so an empty status leaves
    // no gap above the card.
    m_status->setVisible(!status.isEmpty());
    m_status->setContentsMargins(m_welcome ? 18 : 0, m_welcome ? 9 : 0, m_welcome ? 18 : 0, 0);
    QPalette muted = m_status->palette();
    muted.setColor(QPalette::WindowText, ChatColors::of(this).mutedForeground);
    m_status->setPalette(muted);
    if (m_welcome)
        m_cardLayout->setContentsMargins(20, 21, 20, 15);
    else
        m_cardLayout->setContentsMargins(15, 17, 15, 12);
    m_editor->setFixedHeight(m_welcome ? 58 : 45);
    update();
}

QRectF ChatComposer::cardRect() const {
    return QRectF(m_card->geometry());
}

void ChatComposer::paintEvent(QPaintEvent*) {
    const ChatColors colours = ChatColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(cardRect(), 17, 17);
    p.fillPath(card, colours.welcomeCardFill);
    if (m_welcome)
        return; // the welcome card draws the border
    const QColor border =
        m_view.state().editing() ? ChatColors::accent(0.72) : colours.welcomeCardBorder;
    // A one-pixel pen is centred on its path, so the path is inset by half a pixel to keep the
    // line inside the card, and the radius shrinks from 17 to 16.5 to match.
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(cardRect().adjusted(0.5, 0.5, -0.5, -0.5), 16.5, 16.5);
}
