#pragma once

#include "FileOpener.h"
#include "SavePanel.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Files as a test's desktop takes them: what would have been opened or shown is recorded, and
// the save panel is cancelled.

class RecordingFileOpener : public FileOpener {
public:
    bool open(const QUrl& file) override {
        opened << file;
        return true;
    }
    void reveal(const QUrl& file) override { revealed << file; }
    QList<QUrl> opened;
    QList<QUrl> revealed;
};

class CancelledSavePanel : public SavePanel {
public:
    void choose(QWidget*, const QString& proposedName,
                std::function<void(const QString&)>) override {
        proposed << proposedName;
    }
    QStringList proposed;
};
