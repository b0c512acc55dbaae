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
