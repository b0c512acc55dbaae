/*
 * Reads, changes and compares workbooks by running the workbook helper inside work handed to
 * perform(). A read hashes the live file before and after the helper runs and returns that digest
 * with the page; an update must present the same digest as `expected`. An update has the helper
 * write to a staging file, records the old and new bytes as versions, and only then moves the
 * staging file over the workbook. A digest that no longer matches ends either path with the same
 * reload message.
 */
#include "ArtifactLibrary.h"

#include "ArtifactFiles.h"
#include "StagingFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString changedMeanwhile =
    QStringLiteral("工作簿已被其他操作改动。请重新载入，再保存您的修改。");

// The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits: a
// regular file's mode 0100644 becomes 0644.
mode_t permissionsOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        ArtifactFiles::fail(QStringLiteral("无法读取“%1”的属性").arg(path), errno);
    return status.st_mode & 07777;
}

} // namespace

// Any operation other than "edit" and "chart" gets the pivot-table text, so a further kind of save
// needs its own branch here.
QString ArtifactLibrary::reasonFor(const QString& operation) {
    if (operation == QStringLiteral("edit"))
        return QStringLiteral("编辑单元格");
    if (operation == QStringLiteral("chart"))
        return QStringLiteral("创建图表");
    return QStringLiteral("创建数据透视表");
}

// These hand the task of perform() straight back, as scan() does.
QCoro::Task<ArtifactLibrary::WorkbookRead>
ArtifactLibrary::readWorkbook(QString path, ArtifactWorkspace workspace,
                              WorkbookEngine::Request request) {
    // The lambda owns the moved arguments, so the work does not depend on this call's parameters.
    // `this` is only a pointer, so the library must outlive the task.
    return perform(
        [this, path = std::move(path), workspace = std::move(workspace),
         request = std::move(request)] { return readWorkbookNow(path, workspace, request); });
}

QCoro::Task<WorkbookEngine::Result> ArtifactLibrary::updateWorkbook(QString path,
                                                                    ArtifactWorkspace workspace,
                                                                    WorkbookEngine::Request request,
                                                                    QString expected) {
    return perform([this, path = std::move(path), workspace = std::move(workspace),
                    request = std::move(request), expected = std::move(expected)] {
        return updateWorkbookNow(path, workspace, request, expected);
    });
}

QCoro::Task<WorkbookEngine::Result> ArtifactLibrary::compareWorkbooks(QUrl before, QUrl after) {
    WorkbookEngine::Request request{.operation = QStringLiteral("diff"),
                                    .path = after.toLocalFile(),
                                    .previous = before.toLocalFile()};
    // Captures a copy of m_helper instead of `this`, so the work itself does not touch the library
    // object.
    return perform([helper = m_helper, request = std::move(request)] {
        return WorkbookEngine::run(request, helper);
    });
}

ArtifactLibrary::WorkbookRead
ArtifactLibrary::readWorkbookNow(const QString& path, const ArtifactWorkspace& workspace,
                                 WorkbookEngine::Request request) const {
    // Replaces whatever path the caller put in the request, so the helper gets the resolved live
    // file.
    request.path = workspace.liveFile(path).toLocalFile();
    const QString digest = ArtifactWorkspace::hash(readFile(request.path));
    WorkbookEngine::Result result = WorkbookEngine::run(request, m_helper);
    // A page read from a workbook that changed under the helper may mix two contents.
    if (ArtifactWorkspace::hash(readFile(request.path)) != digest)
        throw WorkbookEngine::Failure(changedMeanwhile);
    return {std::move(result), digest};
}

WorkbookEngine::Result ArtifactLibrary::updateWorkbookNow(const QString& path,
                                                          const ArtifactWorkspace& workspace,
                                                          WorkbookEngine::Request request,
                                                          const QString& expected) const {
    const QUrl live = workspace.liveFile(path);
    const QString livePath = live.toLocalFile();
    const QByteArray old = readFile(livePath);
    if (ArtifactWorkspace::hash(old) != expected)
        throw WorkbookEngine::Failure(changedMeanwhile);
    const QString directory = workspaceFolder(workspace);
    Manifest manifest = loadManifest(directory);

    // Removed again on every way out below, unless it becomes the workbook.
    StagingFile staging(QFileInfo(livePath).path());
    request.path = livePath;
    request.output = staging.path();
    WorkbookEngine::Result result = WorkbookEngine::run(request, m_helper);
    const QByteArray fresh = staging.read(limit);
    // The staging file brings its own mode to the workbook's place, so the live file's mode is
    // copied while that file still exists.
    staging.setPermissions(permissionsOf(livePath));

    // Another program (the coding agent, an editor) may have written the workbook meanwhile;
    // its change must not be overwritten by a save made from an older page.
    const auto checkUnchanged = [&] {
        // The path is resolved again as well as the bytes hashed, because a swapped folder or link
        // could lead to another file with equal content.
        if (workspace.liveFile(path) != live ||
            ArtifactWorkspace::hash(readFile(livePath)) != expected)
            throw WorkbookEngine::Failure(changedMeanwhile);
    };
    checkUnchanged();
    // The old bytes are recorded and the manifest written before the workbook is replaced, so a
    // later failure still leaves the backup registered. The new version's entry reaches the stored
    // manifest only after the move, so a failed move does not list a save that never happened.
    record(old, path, QStringLiteral("编辑前"), directory, manifest);
    writeManifest(manifest, directory);
    record(fresh, path, reasonFor(request.operation), directory, manifest);
    // Repeated because recording takes time in which the file may change; this is the last check
    // before the replacement.
    checkUnchanged();
    staging.moveOver(livePath);
    try {
        // The workbook is already replaced here, so a failure gets its own text: the user must not
        // take it for a save that did not happen.
        writeManifest(manifest, directory);
    } catch (const WorkbookEngine::Failure&) {
        throw WorkbookEngine::Failure(QStringLiteral(
            "工作簿已保存，但未能登记新版本。编辑前的备份仍在，可刷新成果面板后重试登记。"));
    }
    return result;
}
