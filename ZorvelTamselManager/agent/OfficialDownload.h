#pragma once

#include "CancelToken.h"
#include "CodexRelease.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

// How long one download may take: `idleMs` without a byte, `totalMs` in all.
struct DownloadLimits {
    int idleMs = 45'000;
    int totalMs = 600'000;
};

// Downloads `source` to the file `destination`, through a network manager of its own that keeps
// no cookies, cache or credentials. A redirect is followed only to an official download of
// `release`; the download counts only when it ends in status 200 at an official address, else
// it fails with AdapterError::downloadUnavailable. The body goes to a temporary file beside
// `destination` and is moved there once complete. A transport failure is thrown with the
// system's own description; a cancel through `cancel` is thrown as AdapterError::cancelled().
QCoro::Task<void> downloadOfficial(QUrl source, QString destination, CodexRelease release,
                                   CancelToken cancel, DownloadLimits limits = {});
