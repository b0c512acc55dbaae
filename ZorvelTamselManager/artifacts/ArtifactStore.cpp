/*
 * Wraps each workbook save so that its success is announced, and forwards the store's operations
 * to one ArtifactLibrary. A save enters through updateWorkbook(), which awaits the virtual
 * writeWorkbook() and then emits workbookSaved. Scans, reads, version lookups and comparisons go
 * straight to the library and announce nothing.
 */
#include "ArtifactStore.h"

QCoro::Task<WorkbookEngine::Result> ArtifactStore::updateWorkbook(QString path,
                                                                  ArtifactWorkspace workspace,
                                                                  WorkbookEngine::Request request,
                                                                  QString expected) {
    WorkbookEngine::Result result =
        co_await writeWorkbook(path, workspace, std::move(request), std::move(expected));
    // Told here rather than by the editor, which may have closed while the helper worked.
    emit workbookSaved(workspace, path);
    co_return result;
}

// Each forwards by awaiting, so the library's task lives in this frame for as long as the caller
// waits on it.

QCoro::Task<ArtifactLibrary::Inventory> LibraryArtifactStore::scan(ArtifactWorkspace workspace,
                                                                   std::optional<QString> reason,
                                                                   std::stop_token stop) {
    co_return co_await m_library.scan(std::move(workspace), std::move(reason), std::move(stop));
}

QCoro::Task<QUrl> LibraryArtifactStore::versionURL(ArtifactLibrary::Version version, QString path,
                                                   ArtifactWorkspace workspace) {
    co_return co_await m_library.versionURL(std::move(version), std::move(path),
                                            std::move(workspace));
}

QCoro::Task<ArtifactLibrary::WorkbookRead>
LibraryArtifactStore::readWorkbook(QString path, ArtifactWorkspace workspace,
                                   WorkbookEngine::Request request) {
    co_return co_await m_library.readWorkbook(std::move(path), std::move(workspace),
                                              std::move(request));
}

QCoro::Task<WorkbookEngine::Result>
LibraryArtifactStore::writeWorkbook(QString path, ArtifactWorkspace workspace,
                                    WorkbookEngine::Request request, QString expected) {
    // Calls the library's updateWorkbook(), not the store's method of that name, which would come
    // back here and never finish.
    co_return co_await m_library.updateWorkbook(std::move(path), std::move(workspace),
                                                std::move(request), std::move(expected));
}

QCoro::Task<WorkbookEngine::Result> LibraryArtifactStore::compareWorkbooks(QUrl before,
                                                                           QUrl after) {
    co_return co_await m_library.compareWorkbooks(std::move(before), std::move(after));
}
