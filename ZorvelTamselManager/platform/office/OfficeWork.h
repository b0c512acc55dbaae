#pragma once

#include "PreviewCache.h"

#include <QString>

#include <chrono>
#include <optional>
#include <variant>

// The steps of a preview that touch the disk, for a worker thread: reading the file once for its
// digest, and on a miss making the private copy that LibreOffice is given; afterwards, keeping
// what it wrote.
namespace OfficeWork {

// Files larger than this are not converted: the application reads none larger.
constexpr qint64 sizeLimit = 100LL * 1024 * 1024;

// The private folders of runs are made under the temporary folder with this prefix.
inline constexpr char folderPrefix[] = "zorvel-preview-";

struct Prepared {
    QString digest;                // SHA-256 of the content, lower-case hexadecimal
    std::optional<QString> cached; // the kept preview, when there is one
    QString folder;                // the private folder holding the copy (on a miss)
    QString copy;                  // the copy, under a plain name with the file's extension
    QString profile;               // the run's own LibreOffice profile, inside the folder
};

// Why a step failed, in a line for the application's error output.
struct Failure {
    QString reason;
};

// Reads `source` (a regular file of at most `sizeLimit` bytes) for its digest; when `cache`
// holds no preview of it, copies it into a new private folder (0700) under `temporaryRoot`, named
// "document." and `extension`, beside a fresh LibreOffice profile. Nothing is ever written beside
// `source`.
std::variant<Prepared, Failure> prepare(const QString& source, const QString& extension,
                                        const PreviewCache& cache, const QString& temporaryRoot);

// The PDF LibreOffice wrote for `prepared` into its folder, kept in `cache` unless it is larger
// than `cache.largest()`. Removes the folder either way.
std::variant<QString, Failure> keep(const Prepared& prepared, const PreviewCache& cache);

// Removes a private folder made by `prepare`.
void discard(const QString& folder);

// Removes the private folders that runs under `temporaryRoot` left behind (a crash, a kill),
// once they are older than `age`: younger ones may belong to another copy of the application.
// Only folders of this user's are touched.
void removeLeftovers(const QString& temporaryRoot, std::chrono::milliseconds age);

// The name LibreOffice gives its PDF of the copy.
QString outputPath(const Prepared& prepared);

} // namespace OfficeWork
