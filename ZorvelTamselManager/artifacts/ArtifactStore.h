#pragma once

#include "ArtifactLibrary.h"
#include "ArtifactWorkspace.h"
#include "WorkbookEngine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>

// The artifact store as the artifacts panel, its version history and the workbook editor use it.
// Each operation is awaited on the main thread and fails with WorkbookEngine::Failure (or the link
// rule's failure), whose text the caller shows unchanged. Widget tests put a fake in its place
// whose answers they release one by one. The store outlives every operation awaited on it.
class ArtifactStore : public QObject {
    Q_OBJECT
public:
    ~ArtifactStore() override = default;

    // Lists the workspace's artifacts and, with a reason, records every changed one under it.
    // A stop request ends the walk early.
    virtual QCoro::Task<ArtifactLibrary::Inventory>
    scan(ArtifactWorkspace workspace, std::optional<QString> reason, std::stop_token stop = {}) = 0;

    // Where a version's bytes are stored; the file is not looked at.
    virtual QCoro::Task<QUrl> versionURL(ArtifactLibrary::Version version, QString path,
                                         ArtifactWorkspace workspace) = 0;

    // One helper request (a page read) on the artifact's live workbook, with the digest of the
    // bytes it was read from.
    virtual QCoro::Task<ArtifactLibrary::WorkbookRead>
    readWorkbook(QString path, ArtifactWorkspace workspace, WorkbookEngine::Request request) = 0;

    // An "edit", "chart" or "pivot" saved over the live workbook, provided it still has the
    // `expected` digest; `workbookSaved` follows each save before the caller resumes.
    QCoro::Task<WorkbookEngine::Result> updateWorkbook(QString path, ArtifactWorkspace workspace,
                                                       WorkbookEngine::Request request,
                                                       QString expected);

    // Compares two stored version files: `before` the one compared with, `after` the one picked.
    virtual QCoro::Task<WorkbookEngine::Result> compareWorkbooks(QUrl before, QUrl after) = 0;

signals:
    // A change was saved over the live workbook at `path`. Whoever shows the workspace (the
    // artifacts panel) learns of every save here, whatever became of the editor that asked.
    void workbookSaved(const ArtifactWorkspace& workspace, const QString& path);

protected:
    // The save itself, without telling anyone.
    virtual QCoro::Task<WorkbookEngine::Result> writeWorkbook(QString path,
                                                              ArtifactWorkspace workspace,
                                                              WorkbookEngine::Request request,
                                                              QString expected) = 0;
};

// The store over one ArtifactLibrary, which must outlive it.
class LibraryArtifactStore : public ArtifactStore {
public:
    explicit LibraryArtifactStore(ArtifactLibrary& library) : m_library(library) {}

    QCoro::Task<ArtifactLibrary::Inventory> scan(ArtifactWorkspace workspace,
                                                 std::optional<QString> reason,
                                                 std::stop_token stop = {}) override;
    QCoro::Task<QUrl> versionURL(ArtifactLibrary::Version version, QString path,
                                 ArtifactWorkspace workspace) override;
    QCoro::Task<ArtifactLibrary::WorkbookRead>
    readWorkbook(QString path, ArtifactWorkspace workspace,
                 WorkbookEngine::Request request) override;
    QCoro::Task<WorkbookEngine::Result> compareWorkbooks(QUrl before, QUrl after) override;

protected:
    QCoro::Task<WorkbookEngine::Result> writeWorkbook(QString path, ArtifactWorkspace workspace,
                                                      WorkbookEngine::Request request,
                                                      QString expected) override;

private:
    ArtifactLibrary& m_library;
};
