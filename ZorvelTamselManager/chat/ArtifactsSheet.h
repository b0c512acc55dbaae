#pragma once

#include "ArtifactWorkspace.h"
#include "ArtifactsView.h"

#include <QDialog>

#include <functional>

class QKeyEvent;

// The sheet "项目成果" on the main window: the artifacts panel of one project space. The panel
// gets `feedback` for its revision requests and closes the sheet itself when it is done; "完成"
// and Escape close it too.
class ArtifactsSheet : public QDialog {
    Q_OBJECT
public:
    using Feedback = std::function<void(const QString&)>;

    // With the process's store, the desktop's file manager, Qt's save panel and the workbook
    // editor.
    ArtifactsSheet(const ArtifactWorkspace& workspace, Feedback feedback, QWidget* window);
    ArtifactsSheet(const ArtifactWorkspace& workspace, Feedback feedback,
                   ArtifactsView::Services services, QWidget* window);

    const ArtifactWorkspace& workspace() const { return m_workspace; }
    const Feedback& feedback() const { return m_feedback; }
    ArtifactsView* view() const { return m_view; }

protected:
    // Return is left to the focused control: the sheet itself has no default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    ArtifactWorkspace m_workspace;
    Feedback m_feedback;
    ArtifactsView* m_view;
};
