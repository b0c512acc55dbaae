#pragma once

#include <QString>

class QIODevice;

#include <optional>

// The drawn previews kept between runs: one PDF per content, named by the SHA-256 of the file's
// bytes, in a private folder bounded in size (the least recently used go first). Every call
// blocks on the disk: workers call it, never the main thread.
class PreviewCache {
public:
    static constexpr qint64 standardLimit = 200LL * 1024 * 1024;

    PreviewCache(QString folder, qint64 limit = standardLimit);

    const QString& folder() const { return m_folder; }
    QString pathFor(const QString& digest) const;

    // The kept preview of `digest`, marked as used now; none when there is none.
    std::optional<QString> find(const QString& digest) const;
    // Keeps what is left to read of `pdf` for `digest` (whole or not at all, 0600), then removes
    // the least recently used others until the folder holds at most the limit. The kept path, or
    // none when it cannot be written.
    std::optional<QString> store(const QString& digest, QIODevice& pdf) const;

private:
    void trim(const QString& keep) const;

    QString m_folder;
    qint64 m_limit;
};
