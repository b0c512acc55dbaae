#pragma once

#include "BuildSettings.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// Qt-typed views of the values fixed at build time.
namespace BuildConfig {

inline QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

template <typename Array> QStringList list(const Array& values) {
    QStringList result;
    for (const char* value : values)
        result.append(QString::fromUtf8(value));
    return result;
}

// One line each, kept as a table.
// clang-format off
inline QUrl gatewayOrigin() { return QUrl(text(BuildSettings::gatewayOrigin)); }
inline QString gatewayApiBase() { return text(BuildSettings::gatewayOrigin) + QStringLiteral("/v1"); }
inline QStringList checkoutHosts() { return list(BuildSettings::checkoutHosts); }
inline QString keyringService() {
    return text(BuildSettings::keyringServicePrefix) + QStringLiteral(".manager.codex");
}
inline QString cliVersion() { return text(BuildSettings::cliVersion); }
inline QString cliTarget() { return text(BuildSettings::cliTarget); }
inline QString cliReleaseFolderName() { return cliVersion() + QLatin1Char('-') + cliTarget(); }
inline QStringList builtinModels() { return list(BuildSettings::builtinModels); }
inline QStringList desktopBundles() { return list(BuildSettings::desktopBundles); }
inline QStringList terminals() { return list(BuildSettings::terminals); }
inline QStringList officePrograms() { return list(BuildSettings::officePrograms); }
// Where a desktop application folder keeps the plain CLI that discovery may pick up.
inline QString desktopBundleCLI() {
    return QStringLiteral("Contents/Resources/codex-cli/bin/codex");
}
inline QUrl agentPage() { return QUrl(text(BuildSettings::agentPage)); }
// clang-format on

} // namespace BuildConfig
