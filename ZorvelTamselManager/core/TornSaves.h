#pragma once

#include <QString>

// A save through QSaveFile writes the new content to an unnamed file, links it into the folder as
// "<final name>.XXXXXX" and renames that over the final name. A process killed between those two
// steps leaves the complete new copy under the temporary name, and nothing ever removes it.
//
// Removes from `folder` the regular files named as such a copy of a file whose name matches
// `finalName` (a regular-expression pattern for the whole final name). Links, folders and every
// other name stay. Call it before any save into `folder` of this process can have started.
void removeTornSaves(const QString& folder, const QString& finalName);
