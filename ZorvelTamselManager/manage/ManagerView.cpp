#include "ManagerView.h"

#include "ManagerModel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ManagerView::ManagerView(ManagerModel* model, std::function<void()> backToChat, QWidget* parent)
    : QWidget(parent), m_model(model), m_backToChat(std::move(backToChat)) {
    setObjectName(QStringLiteral("ManagerView"));
    auto* layout = new QVBoxLayout(this);
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("backToChat"));
    back->setVisible(bool(m_backToChat));
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_backToChat)
            m_backToChat();
    });
    auto* title = new QLabel(QStringLiteral("概览"), this);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addWidget(title);
    layout->addStretch();
}
