#pragma once

#include "ChatThread.h"

#include <QList>
#include <QSet>
#include <QString>

// The file side of the history store. Every member runs on the store's one serial worker, so the
// set of files to set aside needs no lock: its changes and the writes happen in queue order.
class HistoryWriter {
public:
    // The file at `path` could not be read: before anything replaces it, move it aside so the
    // conversations it may still hold are kept.
    void keepUnreadable(const QString& path);
    // The file at `path` read well after all; nothing to set aside.
    void forgetUnreadable(const QString& path);

    // Creates the folder (new folders 0700), sets aside an unreadable file, writes the whole list
    // atomically and makes the file 0600. False when any step fails; the old file then stays.
    bool write(const QString& path, const QList<ChatThread>& threads);

    // Removes what saves killed mid-write left in `folder`: the temporary copies
    // "<history file name>.XXXXXX" that never replaced their file. Nothing else is touched.
    void removeTornSaves(const QString& folder);

    // The name an unreadable file is moved to: "<name>.unreadable-<UTC stamp>", made unique.
    static QString setAsideName(const QString& path, const QDateTime& nowUtc);

private:
    QSet<QString> m_unreadable;
};
