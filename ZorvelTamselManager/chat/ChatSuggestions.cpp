/*
 * Builds three equally wide cards in a row and keeps their titles in step with the chat's mode.
 * The constructor makes the labels empty; `sync()` then fills them, once at the end of
 * construction and again on each mode change.
 */
#include "ChatSuggestions.h"

#include "ChatFrame.h"
#include "ChatView.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "StudioHover.h"

#include <QHBoxLayout>
#include <QLabel>

ChatSuggestions::ChatSuggestions(ChatView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ChatSuggestions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ChatFrame::starterSpacing);
    for (int i = 0; i < 3; ++i) {
        auto* card = new StudioHover(this);
        card->setMinimumHeight(49);
        card->label()->setContentsMargins(5, 0, 5, 0);
        auto* title = new QLabel(card);
        title->setTextFormat(Qt::PlainText);
        title->setFont(Fonts::ui(13, QFont::DemiBold));
        card->label()->addWidget(title);
        m_titles.append(title);
        row->addWidget(card, 1);
    }
    connect(&view.chat(), &ManagerChat::quickModeChanged, this, &ChatSuggestions::sync);
    sync();
}

void ChatSuggestions::sync() {
    const bool quick = m_view.chat().quickMode();
    const QStringList titles =
        quick ? QStringList{QStringLiteral("润色文字"), QStringLiteral("翻译文本"),
                            QStringLiteral("提炼重点")}
              : QStringList{QStringLiteral("梳理项目"), QStringLiteral("审阅改动"),
                            QStringLiteral("整理文档")};
    // `value(i)` gives an empty text past the end of the list, so a card without a matching title
    // goes blank instead of reading out of range.
    for (int i = 0; i < m_titles.size(); ++i)
        m_titles[i]->setText(titles.value(i));
}
