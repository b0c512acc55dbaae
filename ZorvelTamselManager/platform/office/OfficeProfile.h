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

// Makes `folder` (0700) a profile holding these settings and nothing else. Each run is given a
// fresh one: a run may have been driven by a hostile document, and whatever it left in its
// profile (other settings, an extension, a link in place of this file) must never reach the next.
// False when the folder or the file cannot be made, or `folder` already exists.
bool prepare(const QString& folder);

} // namespace OfficeProfile
