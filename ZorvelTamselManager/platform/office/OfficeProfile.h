#pragma once

#include <QByteArray>
#include <QString>

// LibreOffice's own settings for previews, kept in a profile folder of their own: macros off at
// the highest security level, untrusted links blocked, links never updated, no recalculation on
// load, no VBA and no Java. A fresh default profile fetches a document's linked images and
// objects during a conversion; with these it does not (the sandbox stops what is left: remote
// templates and form data).
namespace OfficeProfile {

// The whole of "user/registrymodifications.xcu".
QByteArray settings();

// Makes `folder` (and its missing parents, 0700) a profile holding these settings, unless an
// earlier call already did: LibreOffice keeps its own state beside them, which later runs reuse.
// False when the folder or the file cannot be made.
bool prepare(const QString& folder);

} // namespace OfficeProfile
