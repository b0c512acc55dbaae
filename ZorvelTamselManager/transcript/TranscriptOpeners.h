#pragma once

#include "ProjectArtifact.h"
#include "UrlOpener.h"

#include <QUrl>

class QWidget;

// Where the transcript sends the links the user clicks in an answer. The chat screen supplies
// both; tests record what arrives.

// Shows a project file in the preview sheet.
class ArtifactPresenter {
public:
    virtual ~ArtifactPresenter() = default;
    virtual void present(const ProjectArtifact& artifact) = 0;
};

// The file preview sheet, window-modal on the window of `anchor`; a new sheet for every link.
class PreviewSheetPresenter : public ArtifactPresenter {
public:
    explicit PreviewSheetPresenter(QWidget* anchor) : m_anchor(anchor) {}
    void present(const ProjectArtifact& artifact) override;

private:
    QWidget* m_anchor;
};
