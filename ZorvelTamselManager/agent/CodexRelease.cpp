/*
 * Fills a release from the build settings and decides whether a download address is acceptable for
 * it.
 */
#include "CodexRelease.h"

#include "BuildConfig.h"

CodexRelease CodexRelease::pinned() {
    CodexRelease release;
    release.version = BuildConfig::cliVersion();
    release.target = BuildConfig::cliTarget();
    release.archiveDigest = BuildConfig::text(BuildSettings::cliArchiveDigest);
    release.vendorSource = QUrl(BuildConfig::text(BuildSettings::cliVendorSource));
    release.codeHostSource = QUrl(BuildConfig::text(BuildSettings::cliCodeSource));
    // Lowered here because isOfficialDownload looks up a lowered host by exact match; an entry
    // with capitals would never match.
    for (const QString& host : BuildConfig::list(BuildSettings::cliOfficialHosts))
        release.officialHosts.append(host.toLower());
    release.officialPort = BuildSettings::cliOfficialPort;
    return release;
}

bool CodexRelease::isOfficialDownload(const QUrl& url) const {
    // An address without a port counts as 443, so it passes only while officialPort is 443.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           officialHosts.contains(url.host().toLower()) && url.port(443) == officialPort &&
           url.userName().isEmpty() && url.password().isEmpty();
}
