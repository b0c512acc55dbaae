/*
 * Opens the preview on whichever window holds the anchor at that moment.
 */
#include "TranscriptOpeners.h"

#include "ProjectArtifactPreview.h"

#include <QWidget>

void PreviewSheetPresenter::present(const ProjectArtifact& artifact) {
    ProjectArtifactPreview::present(artifact, m_anchor->window(), m_opener, m_savePanel);
}
