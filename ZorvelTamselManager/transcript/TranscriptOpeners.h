#pragma once

#include "ProjectArtifact.h"
#include "UrlOpener.h"

#include <QUrl>

class FileOpener;
class QWidget;
class SavePanel;

// Where the transcript sends the links the user clicks in an answer. The chat screen supplies
// both; tests record what arrives.

// Shows a project file in the preview sheet.
class ArtifactPresenter {
public:
    virtual ~ArtifactPresenter() = default;
    virtual void present(const ProjectArtifact& artifact) = 0;
};

// The file preview sheet, window-modal on the window of `anchor`; a new sheet for every link,
// handing files to `opener` and `savePanel`. All three must outlive the presenter.
class PreviewSheetPresenter : public ArtifactPresenter {
public:
    PreviewSheetPresenter(QWidget* anchor, FileOpener& opener, SavePanel& savePanel)
        : m_anchor(anchor), m_opener(opener), m_savePanel(savePanel) {}
    void present(const ProjectArtifact& artifact) override;

private:
    QWidget* m_anchor;
    FileOpener& m_opener;
    SavePanel& m_savePanel;
};
