#pragma once

#include "ArtifactWorkspace.h"

#include <QDialog>

#include <functional>

// The sheet that shows the artifacts panel of one project space on the main window. The panel
// gets `feedback` for its revision requests and closes the sheet itself when it is done. For
// now the sheet holds a short note and a close button in place of the panel.
class ArtifactsSheet : public QDialog {
    Q_OBJECT
public:
    using Feedback = std::function<void(const QString&)>;

    ArtifactsSheet(const ArtifactWorkspace& workspace, Feedback feedback, QWidget* window);

    const ArtifactWorkspace& workspace() const { return m_workspace; }
    const Feedback& feedback() const { return m_feedback; }

private:
    ArtifactWorkspace m_workspace;
    Feedback m_feedback;
};
