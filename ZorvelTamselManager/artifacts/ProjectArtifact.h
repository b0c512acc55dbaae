#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <exception>

// One file inside the current project folder that the user may preview. Links in answers become
// one only when they name a readable regular file of a supported type strictly inside the folder.
struct ProjectArtifact {
    class Failure : public std::exception {
    public:
        enum Case { outsideProject, missing, unsupported };

        explicit Failure(Case which);
        Case which() const { return m_which; }
        QString description() const;
        const char* what() const noexcept override { return m_utf8.constData(); }

    private:
        Case m_which;
        QByteArray m_utf8;
    };

    // Absolute, symbolic links resolved, path standardized.
    QUrl url;

    // The 26 lower-case file extensions that are previewed and kept as artifacts.
    static const QSet<QString>& supportedExtensions();

    // True for a link without scheme, a "file" link, or a "sandbox" link (any letter case).
    static bool isLocal(const QString& link);
    static bool isLocal(const QUrl& link) { return isLocal(link.toString(QUrl::FullyEncoded)); }

    // The link as written in an answer (percent-encoded), judged against the project folder; an
    // empty or non-file folder URL counts as no folder. Throws Failure.
    static ProjectArtifact resolve(const QString& link, const QUrl& projectFolder);
    static ProjectArtifact resolve(const QUrl& link, const QUrl& projectFolder) {
        return resolve(link.toString(QUrl::FullyEncoded), projectFolder);
    }

    // The checks that follow the link's decoding: `path` is absolute or relative to the folder
    // (whose links are resolved here). Throws Failure.
    static ProjectArtifact resolvePath(const QString& path, const QString& projectFolder);

    // An absolute path with every symbolic link resolved and ".", ".." and repeated separators
    // removed. Components that do not exist are kept as written.
    static QString resolvedPath(const QString& absolutePath);

    // The components of `path` after those of `folder`, joined by "/"; empty unless `path` has
    // more components than `folder` and begins with all of them.
    static QString pathInside(const QString& path, const QString& folder);

    // The lower-cased text after the last "." of the last component; a leading dot starts no
    // extension.
    static QString extension(const QString& path);

    bool operator==(const ProjectArtifact&) const = default;
};
