#pragma once

#include "ArtifactLibrary.h"
#include "ArtifactWorkspace.h"
#include "ArtifactsPanelRules.h"
#include "WorkbookEditorSeam.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>

class ArtifactFeedbackForm;
class ArtifactFileList;
class ArtifactHistoryView;
class ArtifactPreviewPane;
class ArtifactStore;
class FileOpener;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SavePanel;

// The artifacts panel of one project: the list of the files the agent made on the left, and on
// the right the selected one's preview, its in-place workbook editor or its version history.
// From here the user refreshes the list, shows the live file in the file manager and writes a
// revision request that goes back to the composer. The panel keeps presentation state only; the
// store does the work.
class ArtifactsView : public QWidget {
    Q_OBJECT
public:
    using Section = ArtifactsPanel::Section;
    using Feedback = std::function<void(const QString&)>;

    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 530;
    static constexpr int idealWidth = 1040;
    static constexpr int idealHeight = 625;
    static constexpr int sidebarWidth = 214;

    // What the panel works with; each must outlive it. Without `editor` no workbook is edited.
    struct Services {
        ArtifactStore* store = nullptr;
        FileOpener* opener = nullptr;
        SavePanel* savePanel = nullptr;
        WorkbookEditorFactory editor;
    };
    // Starts the first refresh, which records changed files under "成果扫描".
    ArtifactsView(const ArtifactWorkspace& workspace, Feedback feedback, Services services,
                  QWidget* parent = nullptr);
    // Stops the first refresh when it still runs; no refresh applies anything afterwards.
    ~ArtifactsView() override;

    const ArtifactWorkspace& workspace() const { return m_workspace; }
    const std::optional<ArtifactLibrary::Inventory>& inventory() const { return m_inventory; }
    const std::optional<QString>& selected() const { return m_selected; }
    Section section() const { return m_section; }
    const QString& problem() const { return m_problem; }
    bool refreshing() const { return m_refreshing; }
    QUuid previewRevision() const { return m_previewRevision; }
    // The selected item of the last inventory, if any.
    const ArtifactLibrary::Item* current() const;
    // The sections the picker offers now.
    QList<Section> offeredSections() const;

    // Scans the workspace (recording under "成果扫描" when `capture`) and shows the result. Does
    // nothing while another refresh runs.
    QCoro::Task<> refresh(bool capture, std::stop_token stop = {});
    // The user's choices.
    void select(const std::optional<QString>& path);
    void setSection(Section section);
    void reveal();
    void requestFeedback();
    // A workbook of this workspace was saved: the preview is read afresh and the files listed
    // again. The store calls it for every save, whatever became of the editor that asked.
    void didSave();

    // Widgets, for tests and accessibility.
    ArtifactFileList* fileList() const { return m_list; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* doneButton() const { return m_done; }
    QToolButton* revealButton() const { return m_reveal; }
    QPushButton* feedbackButton() const { return m_feedback; }
    QToolButton* sectionButton(Section section) const;
    QLabel* footerLabel() const { return m_footer; }
    QLabel* emptyLabel() const { return m_empty; }
    QProgressBar* headerProgress() const { return m_headerProgress; }
    // The detail area's page shown now: the progress, the empty state or the item page.
    QWidget* detailPage() const;
    QWidget* loadingPage() const { return m_loading; }
    QWidget* emptyStatePage() const { return m_emptyState; }
    QWidget* itemPage() const { return m_itemPage; }
    // The section content shown now.
    QWidget* sectionPage() const;
    ArtifactPreviewPane* previewPane() const;
    QWidget* missingFile() const { return m_missing; }
    QWidget* editor() const;
    ArtifactHistoryView* history() const { return m_history; }
    ArtifactFeedbackForm* feedbackForm() const;

signals:
    // The panel is done: "完成", or a revision request handed back.
    void dismissRequested();

public slots:
    void sync();

private:
    QWidget* makeHeader();
    QWidget* makeSidebar();
    QWidget* makeDetail();
    void applySelection(const std::optional<QString>& path);
    void syncDetail();
    void syncSection();
    void syncPreview();
    void syncEditor();
    void setProblem(const QString& text);
    void submitFeedback(const QString& comment);

    ArtifactWorkspace m_workspace;
    Feedback m_feedbackCallback;
    Services m_services;
    std::stop_source m_firstRefresh;

    std::optional<ArtifactLibrary::Inventory> m_inventory;
    std::optional<QString> m_selected;
    Section m_section = Section::preview;
    QString m_problem;
    bool m_refreshing = false;
    bool m_dismissAfterFeedback = false;
    QUuid m_previewRevision = QUuid::createUuid();
    bool m_historyActive = false;

    QProgressBar* m_headerProgress = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_done = nullptr;
    ArtifactFileList* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_itemPage = nullptr;
    QButtonGroup* m_sections = nullptr;
    QToolButton* m_reveal = nullptr;
    QPushButton* m_feedback = nullptr;
    QStackedWidget* m_sectionStack = nullptr;
    QWidget* m_previewHost = nullptr;
    QPointer<ArtifactPreviewPane> m_previewPane;
    QString m_previewKey; // path and revision the pane was built for
    QWidget* m_missing = nullptr;
    QWidget* m_editorHost = nullptr;
    QPointer<QWidget> m_editor;
    QString m_editorPath;
    ArtifactHistoryView* m_history = nullptr;
    QWidget* m_footerArea = nullptr;
    QLabel* m_footer = nullptr;
    QPointer<ArtifactFeedbackForm> m_form;
};
