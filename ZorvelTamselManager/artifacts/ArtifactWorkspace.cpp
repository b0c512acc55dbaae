/*
 * Derives a project's identity from account and folder, and turns relative artifact paths into
 * checked live files.
 */
#include "ArtifactWorkspace.h"

#include "ProjectArtifact.h"
#include "WorkbookEngine.h"

#include <QCryptographicHash>
#include <QDir>

ArtifactWorkspace ArtifactWorkspace::forProject(const QString& account, const QString& folder) {
    const QString root = ProjectArtifact::resolvedPath(QDir(folder).absolutePath());
    QByteArray identity = account.toUtf8();
    // The NUL keeps the two parts apart. Without it, account "a" with root "/b/c" and account
    // "a/b" with root "/c" would both hash "a/b/c" and share one history.
    identity.append('\0');
    identity.append(root.toUtf8());
    return ArtifactWorkspace{QUrl::fromLocalFile(root), hash(identity)};
}

QString ArtifactWorkspace::hash(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QUrl ArtifactWorkspace::liveFile(const QString& relativePath) const {
    const QString rootPath = root.toLocalFile();
    const QString candidate = rootPath + u'/' + relativePath;
    const ProjectArtifact artifact = ProjectArtifact::resolvePath(candidate, rootPath);
    // The left side has its links resolved, the right side is only tidied as text, so they differ
    // when a link below the root redirects the path.
    if (artifact.url.toLocalFile() != QDir::cleanPath(candidate))
        throw WorkbookEngine::Failure(QStringLiteral("文件路径已改变。请刷新成果列表。"));
    return artifact.url;
}
