#include "ChatToolbar.h"

#include "ChatColors.h"
#include "ChatView.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "PlainText.h"
#include "Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

ChatToolbar::ChatToolbar(ChatView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ChatToolbar"));
    setFixedHeight(49);
    Fonts::apply(this, 12);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(13);
    m_root = PlainText::label(QStringLiteral("工作台"), this);
    m_chevron = new QLabel(this);
    m_title = PlainText::label(QString(), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(Fonts::ui(12, QFont::DemiBold));
    row->addWidget(m_root);
    row->addWidget(m_chevron);
    row->addWidget(m_title);
    row->addStretch(1);

    ManagerChat& chat = view.chat();
    connect(&chat, &ManagerChat::threadsChanged, this, &ChatToolbar::sync);
    connect(&chat, &ManagerChat::selectedIDChanged, this, &ChatToolbar::sync);
    sync();
}

QString ChatToolbar::titleText() const {
    return m_title->text();
}

void ChatToolbar::sync() {
    const ChatColors colours = ChatColors::of(this);
    m_title->setText(m_view.title());
    QPalette muted = m_root->palette();
    muted.setColor(QPalette::WindowText, colours.mutedForeground);
    m_root->setPalette(muted);
    m_chevron->setPixmap(Symbols::icon(QStringLiteral("chevron.right"), colours.mutedForeground)
                             .pixmap(QSize(8, 8), devicePixelRatioF()));
}

void ChatToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), ChatColors::of(this).divider);
}

void ChatToolbar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        sync();
    QWidget::changeEvent(event);
}
