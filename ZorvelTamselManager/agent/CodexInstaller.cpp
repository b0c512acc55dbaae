#include "CodexInstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

namespace {

// Removes the staging folder however the attempt ends; a failure to remove it is not the
// user's concern.
class StagingFolder {
public:
    explicit StagingFolder(QString path) : m_path(std::move(path)) {}
    ~StagingFolder() { QDir(m_path).removeRecursively(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

CodexInstaller::CodexInstaller(CodexAdapter adapter, CodeSignature signature, DownloadLimits limits)
    : m_adapter(std::move(adapter)), m_signature(std::move(signature)), m_limits(limits) {}

QCoro::Task<CodexAdapter::Installation> CodexInstaller::install(CancelToken cancel) const {
    // The frame keeps its own copies: the caller's installer may be gone before the end.
    return installing(m_adapter, m_signature, m_limits, std::move(cancel));
}

QString CodexInstaller::sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AdapterError(file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk;
    for (;;) {
        chunk = file.read(hashChunk);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw AdapterError(file.errorString());
            break;
        }
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<CodexAdapter::Installation> CodexInstaller::installing(CodexAdapter adapter,
                                                                   CodeSignature signature,
                                                                   DownloadLimits limits,
                                                                   CancelToken cancel) {
    const CodexRelease& release = adapter.places().release;
    const QString final = adapter.managedReleasePath();
    if (auto present = CodexAdapter::managedInstallation(final, release))
        co_return *present;
    // Without a pinned digest no archive can be the expected one: fail before fetching any.
    if (release.archiveDigest.isEmpty())
        throw AdapterError(AdapterError::archiveMismatch);

    CodexAdapter::makeDirectory(adapter.releasesPath());
    const QString stagingPath =
        QDir(adapter.releasesPath()).filePath(QStringLiteral(".incoming-") + upperUuid());
    CodexAdapter::makeDirectory(stagingPath);
    const StagingFolder staging(stagingPath);
    const QString archive = QDir(staging.path()).filePath(release.archiveName());

    bool fetched = false;
    try {
        co_await downloadOfficial(release.vendorSource, archive, release, cancel, limits);
        fetched = true;
    } catch (const AdapterError& first) {
        // The vendor's failure is dropped for the code host's, unless it was a stop.
        if (first.isCancellation())
            throw;
    }
    if (!fetched)
        co_await downloadOfficial(release.codeHostSource, archive, release, cancel, limits);
    if (cancel.isCancelled())
        throw AdapterError::cancelled();
    co_await checkAndPlace(adapter, signature, staging.path(), archive);

    if (auto placed = CodexAdapter::managedInstallation(final, release))
        co_return *placed;
    throw AdapterError(AdapterError::releaseMissing);
}

QCoro::Task<void> CodexInstaller::checkAndPlace(const CodexAdapter& adapter,
                                                const CodeSignature& signature, QString staging,
                                                QString archive) {
    const CodexRelease& release = adapter.places().release;
    // Hashing a large archive is kept off the main thread.
    // Futures are named: g++ 12 destroys the captures of a lambda made inside an awaited
    // expression twice.
    QFuture<QString> hashing = QtConcurrent::run([archive] {
        try {
            return sha256(archive);
        } catch (const AdapterError& error) {
            return QStringLiteral("!") + error.description();
        }
    });
    const QString digest = co_await hashing;
    if (digest.startsWith(QLatin1Char('!')))
        throw AdapterError(digest.mid(1));
    if (release.archiveDigest.isEmpty() || digest != release.archiveDigest)
        throw AdapterError(AdapterError::archiveMismatch);

    const QString package = QDir(staging).filePath(QStringLiteral("package"));
    CodexAdapter::makeDirectory(package);
    // Named lists: g++ 12 cannot build a braced list inside an awaited call.
    const QStringList unpack = {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), package};
    co_await CodexAdapter::run(QStringLiteral("/usr/bin/tar"), unpack, AdapterError::unpackFailed);
    // tar gives the folder the mode of the archive's own "./" entry.
    if (::chmod(QFile::encodeName(package).constData(), 0700) != 0)
        throw AdapterError(qt_error_string(errno));
    if (!CodexAdapter::managedInstallation(package, release))
        throw AdapterError(AdapterError::packageIncomplete);

    const QString executable = QDir(package).filePath(QStringLiteral("bin/codex"));
    QFuture<bool> verifying = QtConcurrent::run(
        [signature, executable] { return signature.verify(executable, QString()); });
    const bool signed_ = co_await verifying;
    if (!signed_)
        throw AdapterError(AdapterError::signatureRejected);

    CodexAdapter::makeDirectory(adapter.profilePath());
    const QStringList versionQuery = {QStringLiteral("--version")};
    const QByteArray output = co_await adapter.output(executable, versionQuery);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString version = QString(utf8(output)).trimmed();
    if (utf8.hasError() || version != release.versionText())
        throw AdapterError(AdapterError::versionMismatch);

    const QString final = adapter.managedReleasePath();
    if (std::rename(QFile::encodeName(package).constData(), QFile::encodeName(final).constData()) !=
        0) {
        const int error = errno;
        // Another attempt may have just put a valid release in place.
        if (CodexAdapter::managedInstallation(final, release))
            co_return;
        throw AdapterError(qt_error_string(error));
    }
}

QCoro::Task<CodexAdapter::Installation> CodexAdapter::install(CancelToken cancel) const {
    return CodexInstaller(*this).install(std::move(cancel));
}
