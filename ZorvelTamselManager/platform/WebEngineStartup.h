#pragma once

#include <QByteArray>
#include <QString>

// What the web engine must be told before it first starts: it reads both from the environment
// once, when the first page or profile is made.
namespace WebEngineStartup {

// The language of the engine's own pages (a failed load, a certificate question) and of the
// Accept-Language header: the interface is Chinese whatever the system locale says.
inline const QString language = QStringLiteral("zh-CN");
inline const QString acceptLanguage = QStringLiteral("zh-CN,zh;q=0.9");

// `existing` with the engine's interface language added, unless the caller already chose one.
QByteArray chromiumFlags(const QByteArray& existing);

// True when the engine must run without its sandbox: it refuses to start as root with it on.
bool sandboxMustBeOff(unsigned effectiveUserId);

// Sets both in this process's environment for the user it runs as.
void prepare();

} // namespace WebEngineStartup
