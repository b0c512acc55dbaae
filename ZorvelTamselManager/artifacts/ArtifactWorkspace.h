#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QUrl>

// One project's artifact history for one account: the project folder and the name of its
// history folder.
struct ArtifactWorkspace {
    // The project folder, symbolic links resolved and path standardized.
    QUrl root;
    // SHA-256 of the account name's UTF-8 bytes, one NUL and the path of `root`.
    QString id;

    // The workspace of an account in a project folder, as the conversation controller makes it.
    static ArtifactWorkspace forProject(const QString& account, const QString& folder);

    // SHA-256 as 64 lower-case hexadecimal characters.
    static QString hash(const QByteArray& bytes);

    // The live file of an artifact's relative path. Throws the link rule's failure when the path
    // leads nowhere readable inside the project, and WorkbookEngine::Failure when it now leads to
    // another file (through a symbolic link). Safe on any thread.
    QUrl liveFile(const QString& relativePath) const;

    bool operator==(const ArtifactWorkspace&) const = default;
};

inline size_t qHash(const ArtifactWorkspace& workspace, size_t seed = 0) {
    return qHashMulti(seed, workspace.root, workspace.id);
}
