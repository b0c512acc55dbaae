#pragma once

#include <QString>

// Saving a copy of a file where the user chose.
namespace ArtifactCopy {

// Copies the regular file `source` to `destination` with the source's permission bits. Nothing
// happens when the destination, its symbolic links resolved, is the source itself. An existing
// destination is replaced in one step by a complete copy first made beside it, in a hidden file
// ".zorvel-copy-<UUID>" created exclusively, so a failure leaves it as it was; that file, or a
// partly written new destination, is removed on every way out. Throws WorkbookEngine::Failure.
void save(const QString& source, const QString& destination);

// The name of the hidden copy that replaces an existing destination.
QString stagingName();

} // namespace ArtifactCopy
