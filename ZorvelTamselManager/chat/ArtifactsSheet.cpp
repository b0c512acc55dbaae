#include "ArtifactsSheet.h"

#include "PlainText.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ArtifactsSheet::ArtifactsSheet(const ArtifactWorkspace& workspace, Feedback feedback,
                               QWidget* window)
    : QDialog(window), m_workspace(workspace), m_feedback(std::move(feedback)) {
    setObjectName(QStringLiteral("ArtifactsSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("成果"));
    resize(720, 520);
    auto* column = new QVBoxLayout(this);
    QLabel* folder = PlainText::label(workspace.root.toLocalFile(), this);
    folder->setWordWrap(true);
    column->addWidget(folder);
    column->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
}
