#pragma once

#include "ProjectArtifact.h"

#include <QDialog>
#include <QPointer>

class FileOpener;
class FilePreview;
class QLabel;
class QMessageBox;
class QPushButton;
class SavePanel;

// The sheet that previews one project file and lets the user show it in the file manager, save
// a copy, open it in its default application, or close the sheet (also with Escape). A failed
// file operation shows the alert "无法完成文件操作".
class ProjectArtifactPreview : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 630;
    static constexpr int minimumHeight = 430;
    static constexpr int idealWidth = 820;
    static constexpr int idealHeight = 570;

    // A window-modal sheet on `window`; `opener` and `savePanel` must outlive it.
    ProjectArtifactPreview(const ProjectArtifact& artifact, QWidget* window, FileOpener& opener,
                           SavePanel& savePanel);

    // Opens a sheet on `window` that deletes itself once closed.
    static ProjectArtifactPreview* present(const ProjectArtifact& artifact, QWidget* window,
                                           FileOpener& opener, SavePanel& savePanel);

    const ProjectArtifact& artifact() const { return m_artifact; }
    // The failure the alert shows; empty while no alert is up.
    const QString& error() const { return m_error; }

    void reveal();
    // Asks for a destination, then saves the copy there.
    void saveCopy();
    void saveCopy(const QString& destination);
    void openFile();

    QLabel* nameLabel() const { return m_name; }
    QPushButton* revealButton() const { return m_reveal; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* closeButton() const { return m_close; }
    FilePreview* preview() const { return m_preview; }
    // The failure alert while it is up.
    QMessageBox* alert() const;

private:
    void fail(const QString& message);

    ProjectArtifact m_artifact;
    FileOpener& m_opener;
    SavePanel& m_savePanel;
    QString m_error;
    QLabel* m_name;
    QPushButton* m_reveal;
    QPushButton* m_save;
    QPushButton* m_open;
    QPushButton* m_close;
    FilePreview* m_preview;
    QPointer<QMessageBox> m_alert;
};
