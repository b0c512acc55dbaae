/*
 * Shows a project artifact's local path as plain text in a window-modal message box; present()
 * returns at once, and the box deletes itself when it is closed.
 */
#include "StandIns.h"

#include <QMessageBox>

StandInPreview::StandInPreview(QWidget* window) : QObject(window), m_window(window) {}

void StandInPreview::present(const ProjectArtifact& artifact) {
    auto* note = new QMessageBox(m_window->window());
    note->setWindowTitle(QStringLiteral("文件预览"));
    note->setTextFormat(Qt::PlainText);
    note->setText(artifact.url.toLocalFile());
    note->addButton(QStringLiteral("关闭"), QMessageBox::RejectRole);
    note->setWindowModality(Qt::WindowModal);
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->open();
}
