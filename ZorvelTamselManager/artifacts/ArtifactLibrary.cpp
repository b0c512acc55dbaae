/*
 * Keeps a workspace's history on disk: version files named by the digest of their bytes, and an
 * "index.json" that lists them per path. scan() and versionURL() queue their work on the single
 * worker thread, which is what lets a manifest be loaded, changed and saved, and `m_tidied` be
 * used, without a lock. A scan loads the manifest, passes changed content through recordDigest()
 * and calls writeManifest() last; until then a new entry is listed in memory alone.
 */
#include "ArtifactLibrary.h"

#include "ArtifactFiles.h"
#include "ProjectArtifact.h"
#include "TornSaves.h"
#include "WorkbookEngine.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

const QSet<QString>& ArtifactLibrary::ignoredDirectories() {
    // The scan compares these names exactly, case included, at whatever depth it meets them:
    // "build" is skipped, "Build" is walked.
    static const QSet<QString> names = {
        QStringLiteral("node_modules"), QStringLiteral("vendor"),         QStringLiteral("Library"),
        QStringLiteral("build"),        QStringLiteral("dist"),           QStringLiteral("Pods"),
        QStringLiteral("ChatHistory"),  QStringLiteral("ArtifactHistory")};
    return names;
}

QDateTime ArtifactLibrary::distantPast() {
    // Earlier than any ordinary file date, so such an item sorts to the end of the newest-first
    // list.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

ArtifactLibrary::ArtifactLibrary(const QString& supportFolder, WorkbookEngine::Helper helper)
    : m_storage(supportFolder + QStringLiteral("/ArtifactHistory")), m_helper(std::move(helper)) {
    // One thread, kept for the life of the store: operations queue in the order asked.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

ArtifactLibrary::~ArtifactLibrary() {
    // Queued work uses `this`, so the members must stay until the queue is empty.
    m_worker.waitForDone();
}

QString ArtifactLibrary::workspaceFolder(const ArtifactWorkspace& workspace) const {
    return m_storage + u'/' + workspace.id;
}

// These hand the task of perform() straight back instead of awaiting it in a coroutine of their
// own: g++ 12 destroys a lambda temporary inside a co_await expression twice.
QCoro::Task<ArtifactLibrary::Inventory> ArtifactLibrary::scan(ArtifactWorkspace workspace,
                                                              std::optional<QString> reason,
                                                              std::stop_token stop) {
    // scan() is no coroutine, so its parameters are gone once it returns; the lambda must own
    // them, and perform() keeps the lambda.
    return perform([this, workspace = std::move(workspace), reason = std::move(reason),
                    stop = std::move(stop)] { return scanNow(workspace, reason, stop); });
}

QCoro::Task<QUrl> ArtifactLibrary::versionURL(Version version, QString path,
                                              ArtifactWorkspace workspace) {
    return perform([this, digest = version.digest, path = std::move(path),
                    folder = workspaceFolder(workspace)] {
        return QUrl::fromLocalFile(versionFile(digest, path, folder));
    });
}

QByteArray ArtifactLibrary::readFile(const QString& path) {
    return ArtifactFiles::read(path, limit);
}

void ArtifactLibrary::removeTornSaves(const QString& directory) const {
    if (m_tidied.contains(directory))
        return;
    m_tidied.insert(directory);
    // A version is named by its digest and the lower-case extension of a supported type.
    QStringList extensions;
    for (const QString& extension : ProjectArtifact::supportedExtensions())
        extensions.append(QRegularExpression::escape(extension));
    extensions.sort();
    ::removeTornSaves(directory + QStringLiteral("/versions"),
                      QStringLiteral("[0-9a-f]{64}\\.(?:%1)").arg(extensions.join(u'|')));
    ::removeTornSaves(directory, QStringLiteral("index\\.json"));
}

ArtifactLibrary::Manifest ArtifactLibrary::loadManifest(const QString& directory) const {
    removeTornSaves(directory);
    const QString file = directory + QStringLiteral("/index.json");
    struct stat status {};
    // No file yet means an empty history. Another error must not pass for one, or the next
    // writeManifest() would replace the existing record with a nearly empty one.
    if (::lstat(QFile::encodeName(file).constData(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        ArtifactFiles::fail(QStringLiteral("无法读取成果记录“%1”").arg(file), errno);
    }
    return Manifest::decode(ArtifactFiles::read(file, limit), file);
}

QString ArtifactLibrary::versionFile(const QString& digest, const QString& path,
                                     const QString& directory) const {
    // The extension is part of the name, so equal bytes share one file between paths with the same
    // extension and are stored again under a different one.
    const QString extension = ProjectArtifact::extension(path);
    return directory + QStringLiteral("/versions/") + digest +
           (extension.isEmpty() ? QString() : u'.' + extension);
}

bool ArtifactLibrary::record(const QByteArray& bytes, const QString& path, const QString& reason,
                             const QString& directory, Manifest& manifest) const {
    return recordDigest(bytes, ArtifactWorkspace::hash(bytes), path, reason, directory, manifest);
}

bool ArtifactLibrary::recordDigest(const QByteArray& bytes, const QString& digest,
                                   const QString& path, const QString& reason,
                                   const QString& directory, Manifest& manifest) const {
    // Only the newest version counts: contents A, A, B, A give the versions A, B, A, and the last
    // A reuses the stored file. The scan passes empty `bytes` when the digest is the newest one,
    // so this return must come before the write.
    const auto known = manifest.paths.constFind(path);
    if (known != manifest.paths.cend() && !known->isEmpty() && known->constLast().digest == digest)
        return false;
    const QString file = versionFile(digest, path, directory);
    // Content addressing: a file that already exists under this name holds these very bytes.
    if (!ArtifactFiles::exists(file)) {
        ArtifactFiles::makeFolder(directory + QStringLiteral("/versions"));
        ArtifactFiles::write(file, bytes);
    }
    // Appended after the file is written: if that throws, the manifest does not list a version
    // without bytes. The end of the list is the newest, as the check above expects.
    manifest.paths[path].append(
        Version{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), reason, digest});
    return true;
}

void ArtifactLibrary::writeManifest(const Manifest& manifest, const QString& directory) const {
    ArtifactFiles::makeFolder(directory);
    ArtifactFiles::write(directory + QStringLiteral("/index.json"), manifest.encode());
}
