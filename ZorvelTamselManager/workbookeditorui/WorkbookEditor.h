#pragma once

#include "ProjectArtifactPreview.h"
#include "WorkbookBuilderDialog.h"
#include "WorkbookBuilderForm.h"
#include "WorkbookEditorSeam.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class ArtifactEmptyState;
class FileOpener;
class QStackedWidget;
class SavePanel;
class WorkbookEditBar;
class WorkbookEditorState;
class WorkbookGrid;
class WorkbookNavigationBar;
class WorkbookStatusLine;
class WorkbookToolbar;

// The workbook editor of the artifacts panel: one page of one sheet at a time, with the toolbar,
// the edit bar, the grid, the navigation bar and the status line, and the chart and pivot form
// and the file preview as sheets. Its state lives in WorkbookEditorState; the widgets show it and
// hand it the user's input. Reads and saves go through the panel's store; one that is still
// running when the editor closes finishes in the store and touches no widget.
class WorkbookEditor : public QWidget {
    Q_OBJECT
public:
    using Builder = WorkbookBuilderForm::Builder;

    // The preview sheet hands the file to `opener` and `savePanel`, which must outlive the editor.
    WorkbookEditor(const WorkbookEditorContext& context, FileOpener& opener, SavePanel& savePanel,
                   QWidget* parent = nullptr);
    ~WorkbookEditor() override;

    // What the artifacts panel builds for a workbook.
    static WorkbookEditorFactory factory(FileOpener& opener, SavePanel& savePanel);

    WorkbookEditorState& state() const { return *m_state; }
    // The form open now, if any.
    std::optional<Builder> builder() const;
    void openBuilder(Builder operation);
    void openPreview();

    WorkbookToolbar* toolbar() const { return m_toolbar; }
    WorkbookEditBar* editBar() const { return m_editBar; }
    WorkbookGrid* grid() const { return m_grid; }
    WorkbookNavigationBar* navigationBar() const { return m_navigation; }
    WorkbookStatusLine* statusLine() const { return m_status; }
    QWidget* progressPage() const { return m_progress; }
    ArtifactEmptyState* emptyState() const { return m_emptyState; }
    // The area's page shown now: the grid, the progress or the empty state.
    QWidget* areaPage() const;
    WorkbookBuilderDialog* builderDialog() const { return m_builder; }
    ProjectArtifactPreview* previewSheet() const { return m_preview; }

public slots:
    void sync();

protected:
    void showEvent(QShowEvent* event) override;

private:
    FileOpener& m_opener;
    SavePanel& m_savePanel;
    WorkbookEditorState* m_state;
    WorkbookToolbar* m_toolbar;
    WorkbookEditBar* m_editBar;
    QStackedWidget* m_area;
    WorkbookGrid* m_grid;
    QWidget* m_progress;
    ArtifactEmptyState* m_emptyState;
    WorkbookNavigationBar* m_navigation;
    WorkbookStatusLine* m_status;
    QPointer<WorkbookBuilderDialog> m_builder;
    QPointer<ProjectArtifactPreview> m_preview;
};
