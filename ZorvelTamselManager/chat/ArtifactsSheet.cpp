/*
 * Wraps one artifacts panel in a window-modal dialog whose layout has no margins, so the panel
 * fills it. The shorter constructor supplies the standard services and delegates to the longer
 * one, which builds the panel and turns its dismiss request into a reject, the same ending Escape
 * has.
 */
#include "ArtifactsSheet.h"

#include "WorkbookEditor.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

ArtifactsView::Services standardServices() {
    ArtifactsView::Services services = ArtifactsView::defaultServices();
    services.editor = WorkbookEditor::factory();
    return services;
}

} // namespace

ArtifactsSheet::ArtifactsSheet(const ArtifactWorkspace& workspace, Feedback feedback,
                               QWidget* window)
    : ArtifactsSheet(workspace, std::move(feedback), standardServices(), window) {}

// The panel is given m_feedback because the parameter has already been moved from; this relies on
// m_feedback being declared before m_view.
ArtifactsSheet::ArtifactsSheet(const ArtifactWorkspace& workspace, Feedback feedback,
                               ArtifactsView::Services services, QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_workspace(workspace), m_feedback(std::move(feedback)),
      m_view(new ArtifactsView(workspace, m_feedback, std::move(services), this)) {
    setObjectName(QStringLiteral("ArtifactsSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("项目成果"));
    setMinimumSize(ArtifactsView::minimumWidth, ArtifactsView::minimumHeight);
    resize(ArtifactsView::idealWidth, ArtifactsView::idealHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view);
    connect(m_view, &ArtifactsView::dismissRequested, this, &QDialog::reject);
}

// QDialog would answer Return by pressing a default button, so both Return keys stop here,
// unaccepted; other keys, Escape among them, keep the dialog's handling.
void ArtifactsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
