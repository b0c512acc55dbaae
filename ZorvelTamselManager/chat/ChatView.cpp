#include "ChatView.h"

#include "ManagerModel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ChatView::ChatView(ManagerModel* model, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), m_model(model), m_openSettings(std::move(openSettings)) {
    setObjectName(QStringLiteral("ChatView"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("对话"), this);
    title->setTextFormat(Qt::PlainText);
    auto* settings = new QPushButton(QStringLiteral("设置"), this);
    settings->setObjectName(QStringLiteral("openSettings"));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });
    layout->addWidget(title);
    layout->addWidget(settings, 0, Qt::AlignLeft);
    layout->addStretch();
}
