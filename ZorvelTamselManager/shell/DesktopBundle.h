#pragma once

#include "LifecycleServices.h"

#include <QString>
#include <QStringList>

#include <optional>

// The Codex desktop application: an application folder laid out as a bundle, whose
// "Contents/Info.plist" names the vendor's bundle identifier and which carries its own CLI.
// Detection, the desktop import and opening the application all take the first candidate folder
// that passes this check, from the same build-time list in the same order.
struct DesktopBundle {
    static inline const QString identifier = QStringLiteral("com.openai.codex");
    static inline const QString embeddedCLI =
        QStringLiteral("Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex");

    QString bundle;     // the application folder
    QString executable; // its embedded CLI

    bool operator==(const DesktopBundle&) const = default;

    // The application at `path`: its identifier is exactly the vendor's and its embedded CLI is
    // an executable file.
    static std::optional<DesktopBundle> candidate(const QString& path);
    // The first candidate that passes, in order.
    static std::optional<DesktopBundle> first(const QStringList& candidates);
    // The bundle identifier in the folder's property list, if it names one.
    static std::optional<QString> bundleIdentifier(const QString& path);
    // The application's own program: "Contents/MacOS/" and the name its property list gives.
    // None when it names none, or names something other than a plain file name, which could lead
    // the path out of the bundle.
    std::optional<QString> mainExecutable() const;
    // The text that follows `key` in the top-level dictionary of the folder's property list.
    static std::optional<QString> property(const QString& path, const QString& key);
};

// Looks for the desktop application in a list of candidate folders (by default the build's).
class BundleDesktopLookup : public DesktopLookup {
public:
    BundleDesktopLookup();
    explicit BundleDesktopLookup(QStringList candidates) : m_candidates(std::move(candidates)) {}

    bool available() const override { return DesktopBundle::first(m_candidates).has_value(); }

private:
    QStringList m_candidates;
};
