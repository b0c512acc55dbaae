#pragma once

#include "ArtifactWorkspace.h"

#include <QString>
#include <QUrl>
#include <QWidget>

class ArtifactStore;
class FilePreview;
class QLabel;
class QStackedLayout;
class QTableWidget;

// The preview of an artifact's live file. A workbook goes to the file preview, which draws it,
// when LibreOffice can; otherwise (also once the file preview finds it cannot) it shows its first
// page as a table, read by the workbook helper through the store. A comma-separated file shows its
// first page as a table read here; anything else (and a workbook the helper cannot read) goes to
// the file preview. Each pane reads its file once: a fresh pane is how the panel shows a file anew
// after a save.
class ArtifactPreviewPane : public QWidget {
    Q_OBJECT
public:
    enum class Mode { loading, table, file };

    static constexpr int pageRows = 40;
    static constexpr int pageColumns = 16;

    ArtifactPreviewPane(ArtifactStore& store, const ArtifactWorkspace& workspace,
                        const QString& path, const QUrl& url, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    QString path() const { return m_path; }
    QTableWidget* table() const { return m_table; }
    FilePreview* filePreview() const { return m_file; }
    // Why a workbook is shown as a file instead of a table; empty otherwise.
    QString failure() const { return m_failure; }

    // Whether files with this path are shown as a table.
    static bool tabular(const QString& path);

signals:
    void loaded();

private:
    void readWorkbook();
    void readCsv();
    void showTable(const QStringList& columns, const QList<QStringList>& rows, int firstRow);
    void showFile(const QString& failure);

    QString m_path;
    QUrl m_url;
    ArtifactStore* m_store;
    ArtifactWorkspace m_workspace;
    Mode m_mode = Mode::loading;
    QString m_failure;
    QStackedLayout* m_pages;
    QLabel* m_loading;
    QTableWidget* m_table = nullptr;
    QWidget* m_fileArea = nullptr;
    FilePreview* m_file = nullptr;
};
