#pragma once

#include <QUrl>

// Hands a file to the desktop: its default application, or the file manager.
class FileOpener {
public:
    virtual ~FileOpener() = default;

    // Opens the file with its default application; false when the desktop reports that it could
    // not.
    virtual bool open(const QUrl& file) = 0;
    // Shows the file selected in a file manager window, else opens the folder that holds it.
    virtual void reveal(const QUrl& file) = 0;
};

// The session's desktop: `xdg-open` through Qt, and the file manager through the freedesktop
// "org.freedesktop.FileManager1" D-Bus interface.
class DesktopFileOpener : public FileOpener {
public:
    bool open(const QUrl& file) override;
    // Returns at once; the folder opens only after the file manager has answered with an error.
    void reveal(const QUrl& file) override;
};
