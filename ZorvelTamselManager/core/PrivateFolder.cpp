#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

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
