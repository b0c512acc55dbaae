#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The first `limit` bytes of the regular file at `path`; nothing when it is no regular file or
// cannot be opened or read. Opened without waiting: a file swapped for a pipe since it was listed
// would otherwise stall the caller until something writes to it.
std::optional<QByteArray> readFileHead(const QString& path, qint64 limit);
