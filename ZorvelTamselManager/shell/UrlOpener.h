#pragma once

#include <QDesktopServices>
#include <QUrl>

// Hands a URL to the system (the default browser or mail program); false when nothing took it.
// Views and the portal take one so tests can record what would have left the application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};

// The desktop's own handler.
class SystemUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};
