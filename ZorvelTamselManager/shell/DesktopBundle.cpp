/*
 * Finds the desktop application by reading property lists and checking folders. `first` tries the
 * candidates in order through `candidate`, which matches the identifier and then the embedded CLI.
 * Both `bundleIdentifier` and `mainExecutable` go through `property`, which opens and parses the
 * file anew on each call, so nothing is cached between checks.
 */
#include "DesktopBundle.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

BundleDesktopLookup::BundleDesktopLookup() : m_candidates(BuildConfig::desktopBundles()) {}

std::optional<QString> DesktopBundle::bundleIdentifier(const QString& path) {
    return property(path, QStringLiteral("CFBundleIdentifier"));
}

std::optional<QString> DesktopBundle::mainExecutable() const {
    const std::optional<QString> name = property(bundle, QStringLiteral("CFBundleExecutable"));
    // The name must stay a single path component: "Codex" gives "Contents/MacOS/Codex", while
    // "../x" is refused for its slash.
    if (!name || name->isEmpty() || name->contains(QLatin1Char('/')) ||
        *name == QLatin1String(".") || *name == QLatin1String("..") || name->contains(QChar(0)))
        return std::nullopt;
    return QDir(bundle).filePath(QStringLiteral("Contents/MacOS/") + *name);
}

std::optional<QString> DesktopBundle::property(const QString& path, const QString& key) {
    QFile file(QDir(path).filePath(QStringLiteral("Contents/Info.plist")));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An XML property list: the value is the text that follows its key in the top-level
    // dictionary; nested dictionaries may hold keys of the same name for other things.
    QXmlStreamReader reader(&file);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("dict"))
        return std::nullopt;
    // Set only while the element just read was the wanted key. For
    // `<key>A</key><true/><key>B</key><string>b</string>` and key B, `<true/>` is skipped, the
    // second key sets the flag and "b" is returned.
    bool valueNext = false;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("key")) {
            valueNext = reader.readElementText() == key;
            continue;
        }
        if (valueNext) {
            if (reader.name() != QLatin1String("string"))
                return std::nullopt;
            const QString text = reader.readElementText();
            // A file cut off inside the value leaves a partial text, which must not pass for the
            // whole one.
            if (reader.hasError())
                return std::nullopt;
            return text;
        }
        reader.skipCurrentElement();
    }
    return std::nullopt;
}

std::optional<DesktopBundle> DesktopBundle::candidate(const QString& path) {
    // A missing identifier is an empty optional, which also compares unequal, so such a folder is
    // turned down here.
    if (!QFileInfo(path).isDir() || bundleIdentifier(path) != identifier)
        return std::nullopt;
    const QString executable = QDir(path).filePath(embeddedCLI);
    const QFileInfo info(executable);
    if (!info.isFile() || !info.isExecutable())
        return std::nullopt;
    return DesktopBundle{path, executable};
}

std::optional<DesktopBundle> DesktopBundle::first(const QStringList& candidates) {
    for (const QString& path : candidates) {
        if (auto found = candidate(path))
            return found;
    }
    return std::nullopt;
}
