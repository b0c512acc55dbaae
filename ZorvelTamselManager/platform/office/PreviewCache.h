#pragma once

#include <QString>

class QIODevice;

#include <chrono>
#include <optional>

// The drawn previews kept between runs: one PDF per content, named by the SHA-256 of the file's
// bytes, in a private folder bounded in size (the least recently used go first). The folder and
// the one holding it (the application's cache) are the application's own: made 0700 also when
// they exist, and never reached through a link. Every call blocks on the disk: workers call it,
// never the main thread.
class PreviewCache {
public:
    static constexpr qint64 standardLimit = 200LL * 1024 * 1024;

    PreviewCache(QString folder, qint64 limit = standardLimit);

    const QString& folder() const { return m_folder; }
    QString pathFor(const QString& digest) const;
    // The largest preview that is kept: a quarter of the limit, so that one preview never drives
    // out more than a few others. LibreOffice's 20 pages of an office file are a few megabytes,
    // even with pictures; far more is a hostile or broken document.
    qint64 largest() const { return m_limit / 4; }

    // The kept preview of `digest`, marked as used now; none when there is none.
    std::optional<QString> find(const QString& digest) const;
    // Keeps what is left to read of `pdf` for `digest` (whole or not at all, 0600), unless it is
    // more than `largest()` bytes, then removes the least recently used others until the folder
    // holds at most the limit. The kept path, or none when it cannot be written or is too large.
    std::optional<QString> store(const QString& digest, QIODevice& pdf) const;

    // Removes what an interrupted store left (its temporary files), once older than `age`.
    void removeLeftovers(std::chrono::milliseconds age) const;

private:
    bool secure() const;
    void trim(const QString& keep) const;

    QString m_folder;
    qint64 m_limit;
};
