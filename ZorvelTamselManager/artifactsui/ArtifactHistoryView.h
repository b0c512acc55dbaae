#pragma once

#include "ArtifactLibrary.h"
#include "ArtifactWorkspace.h"
#include "FilePreview.h"
#include "VersionPicker.h"
#include "WorkbookEngine.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class ArtifactStore;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableWidget;
class SavePanel;

// The panel's "版本历史": pick one stored version of the artifact and preview it, optionally set a
// second one beside it, and for a workbook list the cell differences the workbook helper finds.
// The picked version can be saved as a copy anywhere. Failures go to the panel's footer through
// `problem`.
class ArtifactHistoryView : public QWidget {
    Q_OBJECT
public:
    enum class Content { nothing, progress, differences, single, sideBySide };

    ArtifactHistoryView(ArtifactStore& store, const ArtifactWorkspace& workspace,
                        SavePanel& savePanel, QWidget* parent = nullptr);

    // The item whose versions are listed; a new list of versions alone starts no loading.
    void setItem(const ArtifactLibrary::Item& item);
    // The section is shown: the newest version is picked when the choice names none of the
    // item's versions, and loading starts.
    void activate();
    // The section is no longer shown: a loading that runs is dropped.
    void deactivate();
    // Another artifact was selected: both choices and the comparison are forgotten.
    void reset();

    void pickVersion(const std::optional<QUuid>& id);
    void pickEarlier(const std::optional<QUuid>& id);

    std::optional<QUuid> version() const { return m_version; }
    std::optional<QUuid> earlier() const { return m_earlier; }
    std::optional<QUrl> pickedVersionURL() const { return m_pickedURL; }
    std::optional<QUrl> earlierURL() const { return m_earlierURL; }
    const std::optional<WorkbookEngine::Result>& difference() const { return m_difference; }
    bool comparing() const { return m_comparing; }
    Content content() const;

    // "另存版本…": asks where, then copies the picked version's stored file there.
    void exportPicked();
    void exportTo(const QUrl& stored, const QString& destination);

    // The summary above the differences table.
    static QString headline(const WorkbookEngine::Result& result);
    // How a version is named in the pickers: its date and time, " · ", its reason.
    static QString rowText(const ArtifactLibrary::Version& version);

    VersionPicker* versionPicker() const { return m_versionPicker; }
    VersionPicker* earlierPicker() const { return m_earlierPicker; }
    QPushButton* exportButton() const { return m_export; }
    QTableWidget* differencesTable() const { return m_table; }
    QLabel* headlineLabel() const { return m_headline; }
    // The previews shown now: one for a single version, two (compared, picked) side by side.
    QList<FilePreview*> previews() const;
    QWidget* emptyState() const { return m_emptyState; }

signals:
    // A failure for the panel's footer, with its prefix.
    void problem(const QString& text);

public slots:
    void sync();

private:
    void resetComparison();
    void load();
    const ArtifactLibrary::Version* find(const std::optional<QUuid>& id) const;
    // How a stored version's preview names it when it shows its facts: the artifact's file name
    // and the version's date, rather than the stored file's.
    std::optional<FilePreview::Label> label(const std::optional<QUuid>& id) const;
    void syncPickers();
    void syncDifferences();

    ArtifactStore& m_store;
    ArtifactWorkspace m_workspace;
    SavePanel& m_savePanel;
    std::optional<ArtifactLibrary::Item> m_item;
    bool m_active = false;
    int m_run = 0; // the loading whose results may still be applied

    std::optional<QUuid> m_version;
    std::optional<QUuid> m_earlier;
    std::optional<QUrl> m_pickedURL;
    std::optional<QUrl> m_earlierURL;
    std::optional<WorkbookEngine::Result> m_difference;
    bool m_comparing = false;

    QStackedWidget* m_outer;
    QWidget* m_emptyState;
    QWidget* m_main;
    VersionPicker* m_versionPicker;
    QLabel* m_earlierLabel;
    VersionPicker* m_earlierPicker;
    QPushButton* m_export;
    QStackedWidget* m_content;
    QWidget* m_nothing;
    QWidget* m_progress;
    QWidget* m_differences;
    QLabel* m_headline;
    QTableWidget* m_table;
    QWidget* m_tableSpace;
    FilePreview* m_single;
    QSplitter* m_split;
    FilePreview* m_left;
    FilePreview* m_right;
};
