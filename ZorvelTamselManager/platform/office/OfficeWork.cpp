#include "OfficeWork.h"

#include "OfficeProfile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 blockSize = 1 << 20;

// Opens a regular file for reading without following a final link or waiting on a pipe.
bool openRegular(QFile& file, const QString& path, bool followLink, qint64 limit) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    if (!followLink)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Reads `in` to its end, writing each block to `out` when given; the digest of what was read.
std::optional<QString> digestOf(QFile& in, QFile* out) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    while (true) {
        const QByteArray block = in.read(blockSize);
        if (in.error() != QFileDevice::NoError)
            return std::nullopt;
        if (block.isEmpty())
            break;
        // A file that grows while it is read still stops at the limit.
        total += block.size();
        if (total > OfficeWork::sizeLimit)
            return std::nullopt;
        hash.addData(block);
        if (out && out->write(block) != block.size())
            return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

namespace OfficeWork {

std::variant<Prepared, Failure> prepare(const QString& source, const QString& extension,
                                        const PreviewCache& cache, const QString& temporaryRoot) {
    const Failure unreadable{
        QStringLiteral("the file cannot be read, or is larger than %1 bytes").arg(sizeLimit)};
    Prepared prepared;
    {
        QFile in;
        if (!openRegular(in, source, true, sizeLimit))
            return unreadable;
        const std::optional<QString> digest = digestOf(in, nullptr);
        if (!digest)
            return unreadable;
        prepared.digest = *digest;
    }
    prepared.cached = cache.find(prepared.digest);
    if (prepared.cached)
        return prepared;

    QByteArray folder =
        QFile::encodeName(temporaryRoot + u'/' + QLatin1String(folderPrefix) + "XXXXXX");
    if (!::mkdtemp(folder.data()))
        return Failure{QStringLiteral("no private folder can be made in %1: %2")
                           .arg(temporaryRoot, QString::fromLocal8Bit(::strerror(errno)))};
    prepared.folder = QFile::decodeName(folder);
    prepared.copy = prepared.folder + QStringLiteral("/document.") + extension;
    prepared.profile = prepared.folder + QStringLiteral("/profile");

    // The copy is what LibreOffice reads, so its digest names the preview: the file may have
    // changed since it was first read.
    QFile in;
    QFile out(prepared.copy);
    std::optional<QString> digest;
    if (openRegular(in, source, true, sizeLimit) &&
        out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        digest = digestOf(in, &out);
    out.close();
    if (!digest || out.error() != QFileDevice::NoError) {
        discard(prepared.folder);
        return Failure{QStringLiteral("the private copy cannot be made")};
    }
    if (!OfficeProfile::prepare(prepared.profile)) {
        discard(prepared.folder);
        return Failure{QStringLiteral("the LibreOffice profile cannot be made")};
    }
    prepared.digest = *digest;
    prepared.cached = cache.find(prepared.digest);
    if (prepared.cached) {
        discard(prepared.folder);
        prepared.folder.clear();
        prepared.copy.clear();
        prepared.profile.clear();
    }
    return prepared;
}

QString outputPath(const Prepared& prepared) {
    return prepared.folder + QStringLiteral("/document.pdf");
}

std::variant<QString, Failure> keep(const Prepared& prepared, const PreviewCache& cache) {
    std::variant<QString, Failure> kept;
    // Whatever ran in the folder may have left a link there instead of a file, or a file too
    // large to keep: only a regular file of a size the cache keeps, that begins as a PDF, is
    // taken, and its size is known before a byte of it is copied.
    QFile pdf;
    if (!openRegular(pdf, outputPath(prepared), false, cache.largest()))
        kept = Failure{QStringLiteral("LibreOffice wrote no PDF, or one larger than %1 bytes")
                           .arg(cache.largest())};
    else if (pdf.peek(5) != QByteArrayLiteral("%PDF-"))
        kept = Failure{QStringLiteral("what LibreOffice wrote is not a PDF")};
    else if (const std::optional<QString> path = cache.store(prepared.digest, pdf))
        kept = *path;
    else
        kept = Failure{QStringLiteral("the PDF cannot be kept in %1").arg(cache.folder())};
    discard(prepared.folder);
    return kept;
}

void discard(const QString& folder) {
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

void removeLeftovers(const QString& temporaryRoot, std::chrono::milliseconds age) {
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-age.count());
    const QFileInfoList folders =
        QDir(temporaryRoot)
            .entryInfoList({QLatin1String(folderPrefix) + QStringLiteral("??????")},
                           QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        // The folder changes when the copy or the PDF is made in it: its time is the run's.
        if (folder.ownerId() == ::geteuid() && folder.lastModified().toUTC() < before)
            discard(folder.filePath());
    }
}

} // namespace OfficeWork
