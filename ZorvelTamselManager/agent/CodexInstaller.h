#pragma once

#include "CancelToken.h"
#include "CodeSignature.h"
#include "CodexAdapter.h"
#include "OfficialDownload.h"

#include <QCoro/QCoroTask>

// Installs the adapter's release of the Codex CLI as the managed installation: downloads the
// archive (the vendor's source, else the code host's), proves it is the pinned file, unpacks it
// into a private staging folder, checks its layout, its executable and its version, and moves
// it into place in one rename, so a partial installation is never visible. Failures are thrown
// as AdapterError with their final sentence; a cancel as AdapterError::cancelled().
class CodexInstaller {
public:
    explicit CodexInstaller(CodexAdapter adapter, CodeSignature signature = CodeSignature(),
                            DownloadLimits limits = {});

    // The installation now in place: the one already there (nothing is downloaded), or the new
    // one. Two installs at once both end with the one that won the rename.
    QCoro::Task<CodexAdapter::Installation> install(CancelToken cancel = {}) const;

    // SHA-256 of a file, read in 4 MiB chunks, as 64 lower-case hexadecimal digits.
    static QString sha256(const QString& path);
    static constexpr qint64 hashChunk = 4 * 1024 * 1024;

private:
    static QCoro::Task<CodexAdapter::Installation> installing(CodexAdapter adapter,
                                                              CodeSignature signature,
                                                              DownloadLimits limits,
                                                              CancelToken cancel);
    static QCoro::Task<void> checkAndPlace(const CodexAdapter& adapter,
                                           const CodeSignature& signature, QString staging,
                                           QString archive);

    CodexAdapter m_adapter;
    CodeSignature m_signature;
    DownloadLimits m_limits;
};
