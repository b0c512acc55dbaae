#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The one release of the Codex CLI that the application installs and recognises as its own: its
// version and target, the digest of its archive and where the archive may come from. pinned()
// is what the application was built with; tests describe a release of their own.
struct CodexRelease {
    QString version;
    QString target;
    QString archiveDigest;     // SHA-256, lower-case hexadecimal; empty accepts no archive
    QUrl vendorSource;         // tried first
    QUrl codeHostSource;       // tried when the first fails
    QStringList officialHosts; // lower case: the only hosts a download may end at
    int officialPort = 443;    // the only port a download may use (absent means 443)

    static CodexRelease pinned();

    QString folderName() const { return version + QLatin1Char('-') + target; }
    QString archiveName() const {
        return QStringLiteral("codex-package-") + target + QStringLiteral(".tar.gz");
    }
    QString label() const { return QStringLiteral("官方 Codex CLI ") + version; }
    QString versionText() const { return QStringLiteral("codex-cli ") + version; }

    // An https address on one of the official hosts and the official port, without user
    // information: the only kind a download may be redirected to or end at.
    bool isOfficialDownload(const QUrl& url) const;
};
