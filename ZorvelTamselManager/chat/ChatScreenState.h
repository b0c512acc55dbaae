#pragma once

#include "ArtifactWorkspace.h"

#include <QObject>
#include <QUuid>

#include <optional>

// The editor's selection in the draft, in UTF-16 code units.
struct EditorSelection {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const EditorSelection&) const = default;
};

// The chat screen's presentation state, shared by its pieces (header, welcome page, composer,
// controls row, task editor). It starts from these initial values each time the screen is made,
// so every visit to the chat screen begins with the sidebar shown, no sheet or popover, an empty
// selection and a pending request for the editor to take the keyboard focus.
class ChatScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible WRITE setSidebarVisible NOTIFY
                   sidebarVisibleChanged)
    Q_PROPERTY(bool showControls READ showControls WRITE setShowControls NOTIFY showControlsChanged)
    Q_PROPERTY(std::optional<ArtifactWorkspace> artifactWorkspace READ artifactWorkspace WRITE
                   setArtifactWorkspace NOTIFY artifactWorkspaceChanged)
    Q_PROPERTY(EditorSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool slashDismissed READ slashDismissed WRITE setSlashDismissed NOTIFY
                   slashDismissedChanged)
    Q_PROPERTY(int targetsRevision READ targetsRevision WRITE setTargetsRevision NOTIFY
                   targetsRevisionChanged)
    Q_PROPERTY(
        bool draggingFiles READ draggingFiles WRITE setDraggingFiles NOTIFY draggingFilesChanged)
    Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(std::optional<QUuid> focusRequest READ focusRequest WRITE setFocusRequest NOTIFY
                   focusRequestChanged)

public:
    explicit ChatScreenState(QObject* parent = nullptr);

    bool sidebarVisible() const { return m_sidebarVisible; }
    bool showControls() const { return m_showControls; }
    std::optional<ArtifactWorkspace> artifactWorkspace() const { return m_artifactWorkspace; }
    EditorSelection selection() const { return m_selection; }
    bool slashDismissed() const { return m_slashDismissed; }
    int targetsRevision() const { return m_targetsRevision; }
    bool draggingFiles() const { return m_draggingFiles; }
    bool editing() const { return m_editing; }
    std::optional<QUuid> focusRequest() const { return m_focusRequest; }

    void setSidebarVisible(bool visible);
    void setShowControls(bool show);
    void setArtifactWorkspace(const std::optional<ArtifactWorkspace>& workspace);
    void setSelection(const EditorSelection& selection);
    void setSlashDismissed(bool dismissed);
    void setTargetsRevision(int revision);
    void setDraggingFiles(bool dragging);
    void setEditing(bool editing);
    void setFocusRequest(const std::optional<QUuid>& request);

    // Asks the composer's editor to take the keyboard focus: `editing` first, then a fresh
    // request, which the editor carries out once no sheet is attached and then clears.
    void focusStep();

signals:
    void sidebarVisibleChanged();
    void showControlsChanged();
    void artifactWorkspaceChanged();
    void selectionChanged();
    void slashDismissedChanged();
    void targetsRevisionChanged();
    void draggingFilesChanged();
    void editingChanged();
    void focusRequestChanged();

private:
    bool m_sidebarVisible = true;
    bool m_showControls = false;
    std::optional<ArtifactWorkspace> m_artifactWorkspace;
    EditorSelection m_selection;
    bool m_slashDismissed = false;
    int m_targetsRevision = 0;
    bool m_draggingFiles = false;
    bool m_editing = false;
    std::optional<QUuid> m_focusRequest = QUuid::createUuid();
};
