#include "StandIns.h"

#include "ManagerChat.h"
#include "PlainText.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StandInSidebar::StandInSidebar(std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ChatSidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 18, 14, 14);
    column->addWidget(PlainText::label(QStringLiteral("对话"), this));
    column->addStretch(1);
    auto* settings = new QPushButton(QStringLiteral("设置"), this);
    settings->setObjectName(QStringLiteral("openSettings"));
    connect(settings, &QPushButton::clicked, this, [openSettings = std::move(openSettings)] {
        if (openSettings)
            openSettings();
    });
    column->addWidget(settings, 0, Qt::AlignLeft);
}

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
