#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<FolderFailure> makePrivateFolder(const QString& path) {
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    // Walk up to the first folder that exists, then create the missing ones top down.
    QStringList missing;
    QString existing = target;
    struct stat status {};
    while (::stat(QFile::encodeName(existing).constData(), &status) != 0) {
        // ENOTDIR: something further up is a file; the walk finds and names it.
        if (errno != ENOENT && errno != ENOTDIR)
            return FolderFailure{existing, errno};
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return FolderFailure{existing, ENOENT};
        existing = parent;
    }
    if (!S_ISDIR(status.st_mode))
        return FolderFailure{existing, ENOTDIR};
    for (const QString& folder : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) != 0) {
            const int code = errno;
            if (code == EEXIST && QFileInfo(folder).isDir())
                continue;
            return FolderFailure{folder, code};
        }
        // The umask may have taken bits away.
        if (::chmod(native.constData(), 0700) != 0)
            return FolderFailure{folder, errno};
    }
    return std::nullopt;
}

std::optional<FolderFailure> makeOwnPrivateFolder(const QString& path) {
    if (std::optional<FolderFailure> failure = makePrivateFolder(path))
        return failure;
    const QByteArray native = QFile::encodeName(path);
    // Opened without following a final link, then checked and changed through the descriptor,
    // so what is checked is what is changed.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FolderFailure{path, errno};
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (status.st_uid != ::geteuid())
        error = EPERM;
    else if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        error = errno;
    ::close(fd);
    if (error != 0)
        return FolderFailure{path, error};
    return std::nullopt;
}
