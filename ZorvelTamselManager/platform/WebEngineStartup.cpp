#include "WebEngineStartup.h"

#include <QList>

#include <unistd.h>

namespace WebEngineStartup {

QByteArray chromiumFlags(const QByteArray& existing) {
    const QList<QByteArray> flags = existing.simplified().split(' ');
    for (const QByteArray& flag : flags) {
        if (flag == "--lang" || flag.startsWith("--lang="))
            return existing;
    }
    QByteArray result = existing.trimmed();
    if (!result.isEmpty())
        result += ' ';
    return result + "--lang=" + language.toLatin1();
}

bool sandboxMustBeOff(unsigned effectiveUserId) {
    return effectiveUserId == 0;
}

void prepare() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    // Chromium's sandbox will not run as root and the engine then exits before any window
    // opens. A root user has nothing left for the sandbox to protect, so only then is it off.
    if (sandboxMustBeOff(geteuid()))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace WebEngineStartup
