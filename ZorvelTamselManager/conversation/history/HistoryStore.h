#pragma once

#include "ChatThread.h"
#include "HistoryError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class HistoryWriter;

// Keeps one account's conversations in its history file "ChatHistory/<sha256 of name>.json" under
// the support folder. The conversation list itself belongs to the controller: the store asks it
// for a copy whenever it saves. Lives on the main thread; writes run on one serial worker.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    using Snapshot = std::function<QList<ChatThread>()>;

    // How long an ordinary change waits before it is written; later changes do not postpone it.
    static constexpr int saveDelayMs = 900;

    // The content of an owner's file as read when it became the owner.
    struct Load {
        QList<ChatThread> threads;
        std::optional<HistoryError> error; // the file exists but could not be read
    };

    HistoryStore(const QString& supportFolder, Snapshot snapshot, QObject* parent = nullptr);
    // Waits for the queued writes, so a store going away never loses one.
    ~HistoryStore() override;

    QString folder() const { return m_folder; }
    // "<lower-case hex SHA-256 of the UTF-8 name>.json"
    static QString fileName(const QString& account);

    std::optional<QString> owner() const { return m_owner; }
    std::optional<QString> historyPath() const;

    bool isDirty() const { return m_dirty; }
    bool isSavePending() const { return m_saveTimer.isActive(); }

    // A conversation changed: mark the list dirty and, unless a save is already waiting, write it
    // in `saveDelayMs`.
    void markChanged();
    // Queues a write of the whole list now if anything changed and there is an owner; returns
    // without waiting. A pending delayed save is cancelled.
    void persist();
    // Blocks until every write queued so far has finished.
    void waitForWrites();

    // Makes `account` the owner (none after sign-out): the old owner's unsaved changes are written
    // and waited for before the new file is read. nullopt, and nothing written, when the owner is
    // the same. A missing file loads as an empty list without an error.
    std::optional<Load> setOwner(const std::optional<QString>& account);

signals:
    // A queued write finished on disk (reported on the main thread).
    void saved(const QString& path);
    // A write of the current owner's file failed; the list is marked dirty again.
    void saveFailed(const HistoryError& error);

private:
    Load load();
    void finishWrite(const QString& path, bool ok);
    void onWriter(std::function<void(HistoryWriter&)> job);

    QString m_folder;
    Snapshot m_snapshot;
    std::optional<QString> m_owner;
    bool m_dirty = false;
    QTimer m_saveTimer;
    std::shared_ptr<HistoryWriter> m_writer;
    QThreadPool m_queue;
};
