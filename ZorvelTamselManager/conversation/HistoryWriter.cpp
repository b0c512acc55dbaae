#include "HistoryWriter.h"

#include "HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

void HistoryWriter::keepUnreadable(const QString& path) {
    m_unreadable.insert(path);
}

void HistoryWriter::forgetUnreadable(const QString& path) {
    m_unreadable.remove(path);
}

bool HistoryWriter::makePrivateFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    QString current = clean;
    while (!QFileInfo(current).exists()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    if (!QFileInfo(current).isDir())
        return false;
    for (const QString& path : missing) {
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) != 0 && !QFileInfo(path).isDir())
            return false;
        // The umask may have taken bits away; the folder is exactly 0700.
        if (::chmod(native.constData(), 0700) != 0)
            return false;
    }
    return QFileInfo(clean).isDir();
}

QString HistoryWriter::setAsideName(const QString& path, const QDateTime& nowUtc) {
    const QString base = path + QStringLiteral(".unreadable-") +
                         nowUtc.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    return candidate;
}

bool HistoryWriter::write(const QString& path, const QList<ChatThread>& threads) {
    if (!makePrivateFolder(QFileInfo(path).path()))
        return false;

    if (m_unreadable.contains(path)) {
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink()) {
            // Without this the save would replace the only copy of conversations that failed to
            // load; if it cannot be moved, nothing is written over it.
            if (!QFile::rename(path, setAsideName(path, QDateTime::currentDateTimeUtc())))
                return false;
        }
        m_unreadable.remove(path);
    }

    QSaveFile file(path);
    // Unbuffered, so a short write shows in write()'s count: a buffered flush can lose its tail
    // (a full disk, a file-size limit) and still let commit() replace the good file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // The new file is private before it takes the old one's place, and again afterwards below.
    file.setPermissions(privateFile);
    const QByteArray data = HistoryFile::encode(threads);
    if (file.write(data) != data.size() || !file.commit())
        return false;
    return QFile::setPermissions(path, privateFile);
}
