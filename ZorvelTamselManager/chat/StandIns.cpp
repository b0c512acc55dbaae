#include "StandIns.h"

#include "ManagerChat.h"
#include "PlainText.h"

#include <QLabel>
#include <QVBoxLayout>

StandInTranscript::StandInTranscript(ManagerChat& chat, QWidget* parent)
    : QScrollArea(parent), m_chat(chat) {
    setObjectName(QStringLiteral("ChatTranscript"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(28, 24, 28, 24);
    m_rows->setSpacing(18);
    setWidget(content);
    content->setAutoFillBackground(false);
    for (auto signal : {&ManagerChat::threadsChanged, &ManagerChat::selectedIDChanged,
                        &ManagerChat::pendingPromptChanged})
        connect(&chat, signal, this, &StandInTranscript::sync);
    sync();
}

void StandInTranscript::sync() {
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ChatEntry& entry : m_chat.messages()) {
        QLabel* row = PlainText::label(entry.text, widget());
        row->setWordWrap(true);
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);
}
