#include "OfficeWork.h"

#include "OfficeProfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <limits>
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

std::optional<Prepared> prepare(const QString& source, const QString& extension,
                                const PreviewCache& cache, const QString& temporaryRoot,
                                const QString& profile) {
    Prepared prepared;
    {
        QFile in;
        if (!openRegular(in, source, true, sizeLimit))
            return std::nullopt;
        const std::optional<QString> digest = digestOf(in, nullptr);
        if (!digest)
            return std::nullopt;
        prepared.digest = *digest;
    }
    prepared.cached = cache.find(prepared.digest);
    if (prepared.cached)
        return prepared;

    if (!OfficeProfile::prepare(profile))
        return std::nullopt;
    QByteArray folder = QFile::encodeName(temporaryRoot + QStringLiteral("/zorvel-preview-XXXXXX"));
    if (!::mkdtemp(folder.data()))
        return std::nullopt;
    prepared.folder = QFile::decodeName(folder);
    prepared.copy = prepared.folder + QStringLiteral("/document.") + extension;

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
        return std::nullopt;
    }
    prepared.digest = *digest;
    prepared.cached = cache.find(prepared.digest);
    if (prepared.cached) {
        discard(prepared.folder);
        prepared.folder.clear();
        prepared.copy.clear();
    }
    return prepared;
}

QString outputPath(const Prepared& prepared) {
    return prepared.folder + QStringLiteral("/document.pdf");
}

std::optional<QString> keep(const Prepared& prepared, const PreviewCache& cache) {
    std::optional<QString> kept;
    // Whatever ran in the folder may have left a link there instead of a file: only a regular
    // file that begins as a PDF is taken.
    QFile pdf;
    if (openRegular(pdf, outputPath(prepared), false, std::numeric_limits<qint64>::max()) &&
        pdf.peek(5) == QByteArrayLiteral("%PDF-"))
        kept = cache.store(prepared.digest, pdf);
    discard(prepared.folder);
    return kept;
}

void discard(const QString& folder) {
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

} // namespace OfficeWork
