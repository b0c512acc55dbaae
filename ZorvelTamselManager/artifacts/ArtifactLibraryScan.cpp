#include "ArtifactLibrary.h"

#include "NaturalOrder.h"
#include "ProjectArtifact.h"

#include <QFile>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QDateTime modified(const struct stat& status) {
    return QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
}

// One open folder of the walk, with its visible entries in name order, so that which entries
// fall inside the limits does not depend on the file system's order.
struct Folder {
    int fd = -1;
    QString relative; // "" for the root, else "a/b/"
    int depth = 0;    // of the folder's own entries: 1 directly inside the root
    std::vector<std::string> names;
    size_t next = 0;
};

Folder listFolder(int fd, QString relative, int depth) {
    Folder folder{fd, std::move(relative), depth, {}, 0};
    // The listing gets its own descriptor: closedir() closes it, the folder keeps `fd`.
    const int listing = ::dup(fd);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return folder; // unreadable: passed over
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Hidden entries, "." and ".." among them, are not part of the walk.
        if (entry->d_name[0] != '.')
            folder.names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(folder.names.begin(), folder.names.end());
    return folder;
}

struct LiveFile {
    QUrl url;
    QDateTime date;
};

// One file to back up: its content (when it may be new) and digest, or that reading it failed.
struct Capture {
    QString path;
    QByteArray bytes;
    QString digest;
    bool failed;
};

} // namespace

ArtifactLibrary::Inventory ArtifactLibrary::scanNow(const ArtifactWorkspace& workspace,
                                                    const std::optional<QString>& reason,
                                                    const std::stop_token& stop) const {
    const QString directory = workspaceFolder(workspace);
    Manifest manifest = loadManifest(directory);
    const QString rootPath = workspace.root.toLocalFile();

    Inventory inventory;
    QHash<QString, LiveFile> live;
    bool added = false;
    int visited = 0;
    int found = 0;
    qint64 budget = captureBudget;
    std::vector<Capture> captures;

    std::vector<Folder> walk;
    const int rootFd =
        ::open(QFile::encodeName(rootPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd >= 0)
        walk.push_back(listFolder(rootFd, QString(), 1));

    while (!walk.empty()) {
        if (walk.back().next == walk.back().names.size()) {
            ::close(walk.back().fd);
            walk.pop_back();
            continue;
        }
        Folder& folder = walk.back();
        const std::string& name = folder.names[folder.next++];
        if (stop.stop_requested())
            break;
        if (++visited > visitLimit || found >= captureCount) {
            inventory.limited = true;
            break;
        }
        struct stat status {};
        if (::fstatat(folder.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A name that is not UTF-8 cannot be written back to the file system from its text.
        const QString text = QFile::decodeName(name.c_str());
        if (QFile::encodeName(text) != QByteArray::fromStdString(name))
            continue;
        if (S_ISLNK(status.st_mode))
            continue;
        if (S_ISDIR(status.st_mode)) {
            if (ignoredDirectories().contains(text) || folder.depth > depthLimit)
                continue;
            const int fd =
                ::openat(folder.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            const QString relative = folder.relative + text + u'/';
            const int depth = folder.depth + 1;
            walk.push_back(listFolder(fd, relative, depth)); // `folder` is not used past this point
            continue;
        }
        if (!S_ISREG(status.st_mode))
            continue;
        if (!ProjectArtifact::supportedExtensions().contains(ProjectArtifact::extension(text)))
            continue;
        ++found;
        const QString resolved =
            ProjectArtifact::resolvedPath(rootPath + u'/' + folder.relative + text);
        const QString path = ProjectArtifact::pathInside(resolved, rootPath);
        if (path.isEmpty())
            continue;
        live.insert(path, LiveFile{QUrl::fromLocalFile(resolved), modified(status)});
        if (!reason)
            continue;
        if (budget < status.st_size) {
            inventory.limited = true;
            continue;
        }
        budget -= status.st_size;
        captures.push_back(Capture{path, {}, {}, false});
    }
    for (const Folder& folder : walk)
        ::close(folder.fd);

    // Hashing is most of a scan's time, so the backups are read and hashed side by side, then
    // recorded one by one in the order of the walk. Only content that differs from the path's
    // newest version is kept in memory until it is recorded.
    QHash<QString, QString> newest;
    for (const Capture& capture : captures) {
        const QList<Version> versions = manifest.paths.value(capture.path);
        if (!versions.isEmpty())
            newest.insert(capture.path, versions.constLast().digest);
    }
    QtConcurrent::blockingMap(captures, [&workspace, &newest](Capture& capture) {
        try {
            QByteArray bytes = readFile(workspace.liveFile(capture.path).toLocalFile());
            capture.digest = ArtifactWorkspace::hash(bytes);
            if (capture.digest != newest.value(capture.path))
                capture.bytes = std::move(bytes);
        } catch (const std::exception&) {
            capture.failed = true;
        }
    });
    for (const Capture& capture : captures) {
        try {
            if (capture.failed)
                inventory.captureFailed = true;
            else
                added |= recordDigest(capture.bytes, capture.digest, capture.path, *reason,
                                      directory, manifest);
        } catch (const std::exception&) {
            inventory.captureFailed = true;
        }
    }

    if (added)
        writeManifest(manifest, directory);

    QSet<QString> paths(live.keyBegin(), live.keyEnd());
    for (auto known = manifest.paths.keyBegin(); known != manifest.paths.keyEnd(); ++known)
        paths.insert(*known);
    for (const QString& path : std::as_const(paths)) {
        Item item{path, std::nullopt, distantPast(), {}};
        const QList<Version> versions = manifest.paths.value(path);
        item.versions.reserve(versions.size());
        std::reverse_copy(versions.begin(), versions.end(), std::back_inserter(item.versions));
        if (const auto seen = live.constFind(path); seen != live.cend()) {
            item.url = seen->url;
            item.date = seen->date;
        } else {
            try {
                item.url = workspace.liveFile(path);
                struct stat status {};
                if (::stat(QFile::encodeName(item.url->toLocalFile()).constData(), &status) == 0)
                    item.date = modified(status);
            } catch (const std::exception&) {
                if (!item.versions.isEmpty())
                    item.date = item.versions.constFirst().date;
            }
        }
        inventory.items.append(std::move(item));
    }

    std::stable_sort(inventory.items.begin(), inventory.items.end(),
                     [](const Item& left, const Item& right) {
                         if (left.date != right.date)
                             return left.date > right.date;
                         return NaturalOrder::less(left.path, right.path);
                     });
    return inventory;
}
