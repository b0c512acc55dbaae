/*
 * Opens files and reveals them through the desktop. Revealing asks the file manager over the
 * session bus, and falls back to opening the folder when there is no bus or the call ends in an
 * error.
 */
#include "FileOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace {

void openFolder(const QUrl& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

} // namespace

bool DesktopFileOpener::open(const QUrl& file) {
    return QDesktopServices::openUrl(file);
}

void DesktopFileOpener::reveal(const QUrl& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The arguments are a list of URIs and a startup id, left empty; full encoding keeps spaces
    // and non-ASCII names valid in a URI.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // A file manager that has to start first may take a while; the user is not kept waiting.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10'000));
    // The lambda holds its own copy of the URL and no `this`, so the opener may be gone by then.
    // No answer within 10 seconds also counts as an error.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [file](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openFolder(file);
                         // The watcher has no parent, so it has to delete itself.
                         finished->deleteLater();
                     });
}
