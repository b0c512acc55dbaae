#pragma once

#include "PreviewCache.h"

#include <QString>

#include <optional>

// The steps of a preview that touch the disk, for a worker thread: reading the file once for its
// digest, and on a miss making the private copy that LibreOffice is given; afterwards, keeping
// what it wrote.
namespace OfficeWork {

// Files larger than this are not converted: the application reads none larger.
constexpr qint64 sizeLimit = 100LL * 1024 * 1024;

struct Prepared {
    QString digest;                // SHA-256 of the content, lower-case hexadecimal
    std::optional<QString> cached; // the kept preview, when there is one
    QString folder;                // the private folder holding the copy (on a miss)
    QString copy;                  // the copy, under a plain name with the file's extension
};

// Reads `source` (a regular file of at most `sizeLimit` bytes) for its digest; when `cache`
// holds no preview of it, copies it into a new private folder (0700) under `temporaryRoot`, named
// "document." and `extension`, and sets up the LibreOffice profile in `profile`. Nothing is ever
// written beside `source`. None when the file cannot be read or the copy made.
std::optional<Prepared> prepare(const QString& source, const QString& extension,
                                const PreviewCache& cache, const QString& temporaryRoot,
                                const QString& profile);

// The PDF LibreOffice wrote for `prepared` into its folder, kept in `cache`; none when there is
// no such PDF. Removes the folder either way.
std::optional<QString> keep(const Prepared& prepared, const PreviewCache& cache);

// Removes a private folder made by `prepare`.
void discard(const QString& folder);

// The name LibreOffice gives its PDF of the copy.
QString outputPath(const Prepared& prepared);

} // namespace OfficeWork
