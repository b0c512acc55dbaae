/*
 * Copies one regular file to a chosen place with plain descriptor calls. The source is opened and
 * checked first; then the bytes go either straight into a newly created destination or into a
 * hidden file beside an existing one, which is renamed over it. In both cases a Created object
 * owns the new file and unlinks it when it goes out of scope, unless keep was called. That call
 * must therefore come last, after every step that can throw.
 */
#include "ArtifactCopy.h"

#include "ArtifactFiles.h"
#include "Descriptor.h"
#include "ProjectArtifact.h"
#include "WorkbookEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open descriptor, and a file this copy created, removed unless the copy was kept.
class Created {
public:
    // O_EXCL makes the open fail when the name is already taken, even by a dangling link, so a
    // valid descriptor means this object made the file. Mode 0600 keeps others from reading it
    // until copyInto sets the final permissions.
    explicit Created(QString path)
        : m_path(std::move(path)),
          m_fd(::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) {}
    ~Created() {
        // After close the descriptor is -1, just as after a failed open. m_closed tells the two
        // apart, so a file that was already there and made the open fail is not unlinked.
        const bool created = m_fd >= 0 || m_closed;
        if (m_fd >= 0)
            ::close(m_fd);
        if (created && !m_kept)
            ::unlink(QFile::encodeName(m_path).constData());
    }
    Created(const Created&) = delete;
    Created& operator=(const Created&) = delete;

    int fd() const { return m_fd; }
    // The descriptor is forgotten before the close, so the destructor cannot close it a second
    // time even when this close fails. Some file systems report a write error only here, hence the
    // result.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        m_closed = true;
        return ::close(fd) == 0;
    }
    void keep() { m_kept = true; }

private:
    QString m_path;
    int m_fd;
    bool m_closed = false;
    bool m_kept = false;
};

// The file copied from, opened without waiting on a FIFO or a device.
Descriptor openSource(const QString& path) {
    return Descriptor(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

// Writes all of `from` into `to`, flushed to the disk, with the permission bits `mode`.
void copyInto(const Descriptor& from, const QString& source, Created& to, const QString& what,
              mode_t mode) {
    char buffer[65'536];
    for (;;) {
        const ssize_t count = ::read(from.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ArtifactFiles::fail(QStringLiteral("无法读取“%1”").arg(source), errno);
        }
        if (count == 0)
            break;
        // A write may take fewer bytes than it was given. If 65536 were read and the first write
        // takes 40000, the next starts at offset 40000 with 25536 left.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(to.fd(), buffer + written, size_t(count - written));
            if (step < 0) {
                if (errno == EINTR)
                    continue;
                ArtifactFiles::fail(what, errno);
            }
            written += step;
        }
    }
    // The mask drops the file type and the setuid, setgid and sticky bits: 0104755 becomes 0755.
    // The calls run left to right and stop at the first failure, so errno belongs to the one that
    // failed.
    if (::fchmod(to.fd(), mode & 0777) != 0 || ::fsync(to.fd()) != 0 || !to.close())
        ArtifactFiles::fail(what, errno);
}

} // namespace

namespace ArtifactCopy {

QString stagingName() {
    return QStringLiteral(".zorvel-copy-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void save(const QString& source, const QString& destination) {
    const QString from = ProjectArtifact::resolvedPath(QFileInfo(source).absoluteFilePath());
    const QString to = QFileInfo(destination).absoluteFilePath();
    // The resolved destination serves only this comparison. Creation and rename below use `to` as
    // given, so a rename over a symbolic link replaces the link and not the file it leads to.
    if (ProjectArtifact::resolvedPath(to) == from)
        return;

    const QString reading = QStringLiteral("无法读取“%1”").arg(from);
    const Descriptor input = openSource(from);
    if (input.get() < 0)
        ArtifactFiles::fail(reading, errno);
    struct stat status {};
    // Asked of the descriptor rather than the path, so the type and permissions belong to the very
    // file that is read.
    if (::fstat(input.get(), &status) != 0)
        ArtifactFiles::fail(reading, errno);
    if (!S_ISREG(status.st_mode))
        throw WorkbookEngine::Failure(reading + QStringLiteral("：这不是普通文件。"));

    const QString what = QStringLiteral("无法复制到“%1”").arg(to);
    // Should a file appear under the name after this check, the exclusive creation fails and the
    // copy ends with an error instead of overwriting it.
    if (!ArtifactFiles::exists(to)) {
        Created copy(to);
        if (copy.fd() < 0)
            ArtifactFiles::fail(what, errno);
        copyInto(input, from, copy, what, status.st_mode);
        copy.keep();
        return;
    }
    // The destination is swapped only once a complete copy sits beside it.
    const QString staging = QFileInfo(to).absolutePath() + u'/' + stagingName();
    Created copy(staging);
    if (copy.fd() < 0)
        ArtifactFiles::fail(what, errno);
    copyInto(input, from, copy, what, status.st_mode);
    // Rename works only within one file system, which is why the staging file lies in the
    // destination's own folder.
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(to).constData()) != 0)
        ArtifactFiles::fail(QStringLiteral("无法替换“%1”").arg(to), errno);
    copy.keep();
}

} // namespace ArtifactCopy
