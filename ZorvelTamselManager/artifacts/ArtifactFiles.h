#pragma once

#include <QByteArray>
#include <QString>

// The artifact store's file work, with failures as WorkbookEngine::Failure sentences.
namespace ArtifactFiles {

// A regular file's bytes. The final component is never followed as a symbolic link, and a pipe or
// device is refused without blocking. More than `limit` bytes fail with "文件超过 100 MB。".
QByteArray read(const QString& path, qint64 limit);

// The two halves of read(), for a caller that keeps the file open: opens without following a final
// symbolic link (the descriptor is the caller's to close), then reads as read() does.
int openForReading(const QString& path);
QByteArray readOpened(int fd, const QString& path, qint64 limit);

// True when anything, even a dangling link, has this name.
bool exists(const QString& path);

// Creates the folder and its missing parents, each with permissions 0700.
void makeFolder(const QString& path);

// Replaces the file in one step, so a reader never sees part of it.
void write(const QString& path, const QByteArray& bytes);

// Throws the sentence "<what>：<reason>。" for a system error number.
[[noreturn]] void fail(const QString& what, int error);

} // namespace ArtifactFiles
