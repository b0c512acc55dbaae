#include "TranscriptOpeners.h"

#include "ProjectArtifactPreview.h"

#include <QDesktopServices>
#include <QWidget>

void DesktopUrlOpener::open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

DesktopUrlOpener& DesktopUrlOpener::shared() {
    static DesktopUrlOpener opener;
    return opener;
}

void PreviewSheetPresenter::present(const ProjectArtifact& artifact) {
    ProjectArtifactPreview::present(artifact, m_anchor->window());
}
