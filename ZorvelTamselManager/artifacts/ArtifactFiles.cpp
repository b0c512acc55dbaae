/*
 * Reads and replaces whole files with POSIX calls and QSaveFile, and turns failures into
 * WorkbookEngine::Failure sentences. read() opens the path and hands the descriptor to
 * readOpened(), which checks type and size on the open file rather than on the path, so both
 * describe the file whose bytes are returned. System errors pass through fail(), which adds the
 * wording of reason(); checks that have no error number throw their own sentence.
 */
#include "ArtifactFiles.h"

#include "Descriptor.h"
#include "PrivateFolder.h"
#include "WorkbookEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("磁盘为只读");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ELOOP:
        return QStringLiteral("路径是符号链接");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The text is fixed, so it fits only callers whose `limit` is 100 MB, as ArtifactLibrary's
// 104'857'600 bytes (100 × 1024 × 1024) is.
const QString tooLarge = QStringLiteral("文件超过 100 MB。");

} // namespace

namespace ArtifactFiles {

void fail(const QString& what, int error) {
    throw WorkbookEngine::Failure(what + u'：' + reason(error) + u'。');
}

int openForReading(const QString& path) {
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer; readOpened() then refuses it
    // by type. With O_NOFOLLOW a final link fails with ELOOP, which reason() words as a symbolic
    // link.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("无法读取“%1”").arg(path), errno);
    return fd;
}

QByteArray read(const QString& path, qint64 limit) {
    const Descriptor file(openForReading(path));
    return readOpened(file.get(), path, limit);
}

QByteArray readOpened(int fd, const QString& path, qint64 limit) {
    const QString what = QStringLiteral("无法读取“%1”").arg(path);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        fail(what, errno);
    if (!S_ISREG(status.st_mode))
        throw WorkbookEngine::Failure(what + QStringLiteral("：这不是普通文件。"));
    if (status.st_size > limit)
        throw WorkbookEngine::Failure(tooLarge);
    // One byte beyond the limit tells a file that grew since the size was read.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qint64 filled = 0;
    // Each pass asks for at least one byte, so a count of 0 means the end of the file. A file
    // whose size reads 0 starts with a 1-byte buffer; once full, that grows to 65'536 bytes, or to
    // `limit` + 1 if that is smaller.
    while (filled <= limit) {
        if (filled == bytes.size())
            bytes.resize(qsizetype(qMin(limit + 1, qMax<qint64>(filled * 2, 65'536))));
        const ssize_t count = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(what, errno);
        }
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > limit)
        throw WorkbookEngine::Failure(tooLarge);
    bytes.truncate(qsizetype(filled));
    return bytes;
}

bool exists(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

void makeFolder(const QString& path) {
    if (const std::optional<FolderFailure> failure = makePrivateFolder(path))
        fail(QStringLiteral("无法创建文件夹“%1”").arg(failure->folder), failure->error);
}

void write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // A successful call need not reset errno, so an old value is cleared first; if it is still 0
    // after a failure, QSaveFile's own text is used.
    errno = 0;
    // Unbuffered, so a short write shows in write()'s count: a buffered flush can lose its tail
    // (a full disk, a file-size limit) and still let commit() put the torn file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        const int error = errno;
        const QString what = QStringLiteral("无法写入“%1”").arg(path);
        if (error != 0)
            fail(what, error);
        throw WorkbookEngine::Failure(what + u'：' + file.errorString() + u'。');
    }
}

} // namespace ArtifactFiles
