#include "HistoryWriter.h"

#include "HistoryFile.h"
#include "PrivateFolder.h"
#include "TornSaves.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

void HistoryWriter::keepUnreadable(const QString& path) {
    m_unreadable.insert(path);
}

void HistoryWriter::forgetUnreadable(const QString& path) {
    m_unreadable.remove(path);
}

void HistoryWriter::removeTornSaves(const QString& folder) {
    ::removeTornSaves(folder, QStringLiteral("[0-9a-f]{64}\\.json"));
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
    if (makePrivateFolder(QFileInfo(path).path()).has_value())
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
