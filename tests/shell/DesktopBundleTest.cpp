/*
 * Builds throwaway application folders on disk and checks which of them DesktopBundle accepts as
 * holding a usable CLI. makeBundle puts together a folder from the bytes that plist and
 * identifierEntry produce, and write creates each file with exact permissions. The first test
 * varies one folder at a time, the second the order of a list of folders, and the third compares
 * the build's configured places with the expected ones. Each of the first two tests owns a
 * QTemporaryDir, so its folders vanish when it ends.
 */
#include "BuildConfig.h"
#include "DesktopBundle.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QByteArray plist(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           entries + "</dict>\n</plist>\n";
}

// Gives one key and string pair without a surrounding dict, so a case can place it at the top
// level or inside a nested dictionary.
QByteArray identifierEntry(const QByteArray& identifier) {
    return "  <key>CFBundleIdentifier</key>\n  <string>" + identifier + "</string>\n";
}

// Returns void because ASSERT_TRUE needs that. A failed open ends only this helper, so the caller
// carries on and the test is still marked as failed.
void write(const QString& path, const QByteArray& bytes,
           QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                  QFileDevice::WriteOwner) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Set after the file is closed and given as the full mode, so the umask the file was created
    // under has no say in whether it is executable.
    file.setPermissions(permissions);
}

// An application folder with a property list and, optionally, its embedded CLI.
QString makeBundle(const QTemporaryDir& root, const QString& name, const QByteArray& info,
                   bool cli = true, bool executable = true) {
    const QString bundle = root.filePath(name);
    QDir().mkpath(bundle);
    // Null, not merely empty, means no property list: QByteArray() skips the file, while any other
    // bytes, even ones that are not XML, are written as they are.
    if (!info.isNull())
        write(bundle + "/Contents/Info.plist", info);
    if (cli) {
        // With `executable` false the file has the same path and content and lacks only the
        // execute bit, so nothing else can explain a refusal.
        write(bundle + u'/' + DesktopBundle::embeddedCLI, "#!/bin/sh\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                  (executable ? QFileDevice::ExeOwner : QFileDevice::Permissions()));
    }
    return bundle;
}

} // namespace

TEST(DesktopBundle, CandidateNeedsTheExactIdentifierAndAnExecutableCLI) {
    QTemporaryDir root;
    struct Case {
        const char* name;
        QByteArray info; // null: no property list
        bool cli;
        bool executable;
        bool accepted;
    };
    // Each refused case breaks one condition of the valid one. The last case is accepted although
    // a nested CFBundleIdentifier of "x" comes before the real one, so a reader must pass over the
    // inner dictionary and go on to the outer key.
    const Case cases[] = {
        {"valid", plist(identifierEntry("com.openai.codex")), true, true, true},
        {"another identifier", plist(identifierEntry("com.openai.chat")), true, true, false},
        {"identifier in other letter case", plist(identifierEntry("com.OpenAI.codex")), true, true,
         false},
        {"without the CLI", plist(identifierEntry("com.openai.codex")), false, true, false},
        {"CLI not executable", plist(identifierEntry("com.openai.codex")), true, false, false},
        {"no property list", QByteArray(), true, true, false},
        {"not a property list", "com.openai.codex", true, true, false},
        {"identifier only in a nested dictionary",
         plist("  <key>Nested</key>\n  <dict>\n" + identifierEntry("com.openai.codex") +
               "  </dict>\n"),
         true, true, false},
        {"identifier that is not text",
         plist("  <key>CFBundleIdentifier</key>\n  <array><string>com.openai.codex</string>"
               "</array>\n"),
         true, true, false},
        {"other keys first",
         plist("  <key>CFBundleName</key>\n  <string>Codex</string>\n"
               "  <key>LSEnvironment</key>\n  <dict><key>CFBundleIdentifier</key>"
               "<string>x</string></dict>\n" +
               identifierEntry("com.openai.codex")),
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is also the folder name, so names must be unique and free of slashes to
        // keep the cases apart.
        const QString bundle =
            makeBundle(root, QString::fromUtf8(c.name), c.info, c.cli, c.executable);
        const std::optional<DesktopBundle> found = DesktopBundle::candidate(bundle);
        EXPECT_EQ(found.has_value(), c.accepted);
        if (found) {
            EXPECT_EQ(found->bundle, bundle);
            EXPECT_EQ(found->executable, bundle + u'/' + DesktopBundle::embeddedCLI);
        }
    }
    EXPECT_FALSE(DesktopBundle::candidate(root.filePath("missing")));
}

TEST(DesktopBundle, TheFirstCandidateThatPassesIsTaken) {
    QTemporaryDir root;
    const QByteArray info = plist(identifierEntry("com.openai.codex"));
    const QString chatgpt = makeBundle(root, "ChatGPT.app", info);
    const QString codex = makeBundle(root, "Codex.app", info);
    const QString broken = makeBundle(root, "Broken.app", info, false);

    EXPECT_EQ(DesktopBundle::first({chatgpt, codex})->bundle, chatgpt);
    // The broken folder has the right identifier but no CLI, so the search moves on to the second
    // entry instead of stopping at the first folder that exists.
    EXPECT_EQ(DesktopBundle::first({broken, codex})->bundle, codex);
    EXPECT_FALSE(DesktopBundle::first({broken}));
    EXPECT_TRUE(BundleDesktopLookup({broken, codex}).available());
    EXPECT_FALSE(BundleDesktopLookup({broken}).available());
}

TEST(DesktopBundle, TheBuildLooksInTheSystemApplicationsFolder) {
    const QStringList shipped = {"/Applications/ChatGPT.app", "/Applications/Codex.app"};
    // A test build may add one folder of its own build tree, after the shipped ones, for the
    // real-process walk's bundle; nothing else.
    const QString walk = QStringLiteral(ZT_WALK_PLACES_DIR);
    EXPECT_EQ(BuildConfig::desktopBundles(),
              walk.isEmpty() ? shipped : shipped + QStringList{walk + "/Codex.app"});
    if (!walk.isEmpty()) {
        // Drops the last part of the binary directory and adds a slash: "/b/bin" becomes "/b/",
        // which matches "/b/walk" but not "/b2/walk".
        EXPECT_TRUE(walk.startsWith(QStringLiteral(ZT_BIN_DIR).section(u'/', 0, -2) + u'/'))
            << walk.toStdString();
    }
    // No desktop application exists for this system; the check still runs and finds none. (The
    // walk's bundle, which exists only while the walk runs, is left out.)
    if (!QFileInfo::exists("/Applications")) {
        EXPECT_FALSE(BundleDesktopLookup(shipped).available());
    }
}
