#pragma once

#include "RecordingFiles.h"
#include "UrlOpener.h"

// The desktop as a test sees it: what would have left the application is recorded, nothing is
// opened, and the save panel is cancelled.

class RecordingUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};
