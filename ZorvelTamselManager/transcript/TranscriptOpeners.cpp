#include "TranscriptOpeners.h"

#include <QDesktopServices>

void DesktopUrlOpener::open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

DesktopUrlOpener& DesktopUrlOpener::shared() {
    static DesktopUrlOpener opener;
    return opener;
}
