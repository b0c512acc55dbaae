#include "HistoryStore.h"

#include "BuildConfig.h"
#include "HistoryFile.h"
#include "HistoryWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

HistoryStore::HistoryStore(const QString& supportFolder, Snapshot snapshot, QObject* parent)
    : QObject(parent), m_folder(QDir(supportFolder).filePath(QStringLiteral("ChatHistory"))),
      m_snapshot(std::move(snapshot)), m_writer(std::make_shared<HistoryWriter>()) {
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &HistoryStore::persist);
    // One worker thread: writes run one at a time, in the order they were queued.
    m_queue.setMaxThreadCount(1);
    m_queue.setObjectName(BuildConfig::text(BuildSettings::keyringServicePrefix) +
                          QStringLiteral(".chat-history"));
    // Before any save of ours can start: a torn copy left by a killed save holds conversations in
    // the clear and would otherwise stay forever.
    onWriter([folder = m_folder](HistoryWriter& writer) { writer.removeTornSaves(folder); });
}

HistoryStore::~HistoryStore() {
    m_queue.waitForDone();
}

QString HistoryStore::fileName(const QString& account) {
    const QByteArray digest =
        QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest) + QStringLiteral(".json");
}

std::optional<QString> HistoryStore::historyPath() const {
    if (!m_owner)
        return std::nullopt;
    return QDir(m_folder).filePath(fileName(*m_owner));
}

void HistoryStore::markChanged() {
    m_dirty = true;
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

void HistoryStore::persist() {
    m_saveTimer.stop();
    if (!m_dirty)
        return;
    const std::optional<QString> path = historyPath();
    if (!path)
        return; // nowhere to write; the change stays marked
    QList<ChatThread> copy = m_snapshot ? m_snapshot() : QList<ChatThread>();
    m_dirty = false;
    onWriter([this, path = *path, copy = std::move(copy)](HistoryWriter& writer) {
        const bool ok = writer.write(path, copy);
        // The destructor waits for this task, so `this` outlives the call; the report itself is
        // dropped if the store is gone by the time the main thread gets to it.
        QMetaObject::invokeMethod(
            this, [this, path, ok] { finishWrite(path, ok); }, Qt::QueuedConnection);
    });
}

void HistoryStore::waitForWrites() {
    m_queue.waitForDone();
}

void HistoryStore::onWriter(std::function<void(HistoryWriter&)> job) {
    m_queue.start([writer = m_writer, job = std::move(job)] { job(*writer); });
}

void HistoryStore::finishWrite(const QString& path, bool ok) {
    if (ok) {
        emit saved(path);
        return;
    }
    // A failure for a file that is no longer the owner's concerns nobody on screen any more.
    if (historyPath() != path)
        return;
    m_dirty = true;
    emit saveFailed(HistoryError::notSaved());
}

std::optional<HistoryStore::Load> HistoryStore::setOwner(const std::optional<QString>& account) {
    if (account == m_owner)
        return std::nullopt;
    persist();
    waitForWrites();
    m_owner = account;
    return load();
}

HistoryStore::Load HistoryStore::load() {
    const std::optional<QString> path = historyPath();
    if (!path)
        return {};
    const QFileInfo info(*path);
    if (!info.exists() && !info.isSymLink())
        return {};
    QFile file(*path);
    std::optional<QList<ChatThread>> threads;
    if (file.open(QIODevice::ReadOnly))
        threads = HistoryFile::decode(file.readAll());
    if (!threads) {
        onWriter([path = *path](HistoryWriter& writer) { writer.keepUnreadable(path); });
        return {{}, HistoryError::unreadable()};
    }
    onWriter([path = *path](HistoryWriter& writer) { writer.forgetUnreadable(path); });
    return {std::move(*threads), std::nullopt};
}
