#pragma once

#include <QString>

#include <optional>

// Where creating a private folder stopped, and the system's error number.
struct FolderFailure {
    QString folder;
    int error = 0;
};

// Creates `path` and its missing parents, each new one exactly 0700 whatever the umask, so the
// user's history, profile and versions are never readable by others. Folders that already exist
// keep their mode; one made meanwhile by another caller is accepted.
std::optional<FolderFailure> makePrivateFolder(const QString& path);

// Like `makePrivateFolder`, and `path` itself must then be a real folder of this user's, never a
// link, and is made exactly 0700 also when it already existed: for folders that only the
// application writes, where an older or looser mode, or a link that points elsewhere, must not
// stand. ENOTDIR for a link or a file in its place, EPERM for another user's folder.
std::optional<FolderFailure> makeOwnPrivateFolder(const QString& path);
