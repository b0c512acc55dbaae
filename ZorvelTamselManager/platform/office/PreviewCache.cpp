/*
 * Keeps finished PDFs in one folder, with no index: file names and modification times are the
 * whole record. A lookup refreshes the time of the file it returns; a store writes through a
 * temporary file, commits it and then trims by those same times. Lookups, stores and the leftover
 * sweep go through secure() first, so a folder that fails there means a miss, a refused store or
 * no sweep.
 */
#include "PreviewCache.h"

#include "PrivateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

PreviewCache::PreviewCache(QString folder, qint64 limit)
    : m_folder(std::move(folder)), m_limit(limit) {}

QString PreviewCache::pathFor(const QString& digest) const {
    return m_folder + u'/' + digest + QStringLiteral(".pdf");
}

// The parent goes first because the folder lies in it. A result that tests true means failure, and
// the second call is skipped once the first has failed.
bool PreviewCache::secure() const {
    return !makeOwnPrivateFolder(QFileInfo(m_folder).path()) && !makeOwnPrivateFolder(m_folder);
}

std::optional<QString> PreviewCache::find(const QString& digest) const {
    if (!secure())
        return std::nullopt;
    const QString path = pathFor(digest);
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat describes a link itself, not its target, so a link counts as a miss, as does an empty
    // file.
    if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size == 0)
        return std::nullopt;
    // Its time of last change is its time of last use: the trim goes by it.
    ::utimensat(AT_FDCWD, native.constData(), nullptr, AT_SYMLINK_NOFOLLOW);
    return path;
}

std::optional<QString> PreviewCache::store(const QString& digest, QIODevice& in) const {
    if (!secure())
        return std::nullopt;
    const QString path = pathFor(digest);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return std::nullopt;
    qint64 total = 0;
    while (true) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty())
            break;
        // Counted as it is read: a size checked beforehand may have grown since.
        total += block.size();
        if (total > largest() || out.write(block) != block.size()) {
            // Until commit() the target is untouched, so an earlier PDF of this digest survives a
            // failed store.
            out.cancelWriting();
            return std::nullopt;
        }
    }
    if (!out.commit())
        return std::nullopt;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    trim(path);
    return path;
}

void PreviewCache::removeLeftovers(std::chrono::milliseconds age) const {
    // secure() would make a missing folder; with nothing to sweep, none should appear.
    if (!QFileInfo::exists(m_folder) || !secure())
        return;
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-age.count());
    // QSaveFile's temporaries, where the file system has no unnamed ones: "<digest>.pdf.XXXXXX".
    const QFileInfoList files = QDir(m_folder).entryInfoList(
        {QStringLiteral("*.pdf.??????")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& file : files) {
        if (file.lastModified().toUTC() < before)
            QFile::remove(file.filePath());
    }
}

void PreviewCache::trim(const QString& keep) const {
    const QFileInfoList files = QDir(m_folder).entryInfoList(
        {QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    // Newest first: the end of the list goes first.
    for (auto file = files.crbegin(); file != files.crend() && total > m_limit; ++file) {
        // The file just stored counts towards the total but is passed over, even when its time
        // ties with another's. With a limit of 200 MB and 220 held, an oldest file of 15 leaves
        // 205, the next of 10 leaves 195, and the loop stops.
        if (file->filePath() == keep)
            continue;
        // A file that cannot be removed stays in the total, so the next newer one is tried.
        if (QFile::remove(file->filePath()))
            total -= file->size();
    }
}
