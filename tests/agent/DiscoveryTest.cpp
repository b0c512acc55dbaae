/*
 * Checks which CLI installation CodexAdapter chooses and which paths it derives for a home folder.
 * The table test builds a small file tree in a sandbox, asks installed() and compares path, label
 * and managed flag. release() and package() produce a managed release that is accepted, and most
 * refusal cases spoil a single thing in it while a plain CLI waits in usr/local/bin, so a refusal
 * shows as the search moving on. The last tests look at computed paths alone and place no files.
 */
#include "AdapterSandbox.h"
#include "BuildConfig.h"
#include "SupportFolder.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <functional>

namespace {

// Owner rights with the execute bit; the cases for non-executable files use the same rights
// without it.
constexpr QFileDevice::Permissions runnable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Without arguments this is a package file that is accepted. `changes` overwrites or adds keys and
// `drop` is applied afterwards, so a key named in both ends up missing. A case thus spells out
// just the one field it spoils.
QByteArray package(const QJsonObject& changes = {}, const QStringList& drop = {}) {
    QJsonObject object{{"layoutVersion", 1},
                       {"version", BuildConfig::cliVersion()},
                       {"target", BuildConfig::cliTarget()},
                       {"variant", "codex"},
                       {"entrypoint", "bin/codex"}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    for (const QString& key : drop)
        object.remove(key);
    return QJsonDocument(object).toJson();
}

// A release folder laid out as the pinned archive unpacks.
void release(const QString& folder, const QByteArray& packageJson = package()) {
    // The programs are one-line stubs: their presence and rights are enough for the release to be
    // accepted. Each of the three is needed, as the cases that spoil one show.
    for (const char* part : {"bin/codex", "bin/codex-code-mode-host", "codex-path/rg"})
        AdapterSandbox::write(folder + QLatin1Char('/') + QLatin1String(part), "#!/bin/sh\n",
                              runnable);
    AdapterSandbox::write(folder + QStringLiteral("/codex-package.json"), packageJson);
}

struct Case {
    const char* name;
    // Receives the sandbox and the folder where the adapter expects its managed release.
    std::function<void(AdapterSandbox&, const QString& managed)> setup;
    // The word "managed" is a marker and no path; the loop replaces it with the CLI inside the
    // managed release.
    const char* expected; // path inside the sandbox, or nullptr for none
    QString label;
    bool managed = false;
};

const QString desktop = QStringLiteral("ChatGPT 内置 Codex CLI");
const QString user = QStringLiteral("本机 Codex CLI");

QString bundleCLI(const char* bundle) {
    // For "Applications/ChatGPT.app" this gives
    // "Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex", the path the desktop
    // cases spell out in full.
    return QLatin1String(bundle) + QLatin1Char('/') + BuildConfig::desktopBundleCLI();
}

// Works for any path relative to the sandbox, so the cases use it for the CLI inside a desktop
// bundle as well.
void userCLI(AdapterSandbox& box, const char* relative, QFileDevice::Permissions mode = runnable) {
    AdapterSandbox::write(box.path(QLatin1String(relative)), "#!/bin/sh\n", mode);
}

// This place comes after the other ones the table uses, so it is found when all earlier candidates
// have been refused.
void fallback(AdapterSandbox& box) {
    userCLI(box, "usr/local/bin/codex");
}

} // namespace

TEST(CodexAdapterDiscovery, FindsTheFirstUsableCandidateInOrder) {
    const QString managedLabel = QStringLiteral("官方 Codex CLI ") + BuildConfig::cliVersion();
    // Put together here from the folder names instead of asking the adapter, so a changed layout
    // makes the managed case fail.
    const QString managedCLI = QStringLiteral("home/Zorvel Tamsel Manager/Releases/") +
                               BuildConfig::cliReleaseFolderName();
    // Lays out a complete release, spoils it with `change` and adds the fallback. The order
    // matters: the change removes or alters files that release() has just written. The inner
    // function holds a copy of `change`, as it runs later from the table.
    const auto breakManaged = [](std::function<void(const QString&)> change) {
        return [change](AdapterSandbox& box, const QString& managed) {
            release(managed);
            change(managed);
            fallback(box);
        };
    };
    // Here the release is whole apart from the package file's content, so a refusal can come from
    // nothing but `json`.
    const auto withPackage = [](QByteArray json) {
        return [json](AdapterSandbox& box, const QString& managed) {
            release(managed, json);
            fallback(box);
        };
    };

    // The package cases show how strict the match is: the version must be the expected text, a
    // number does not do, and a missing target or entrypoint counts like a wrong one. In the cases
    // with several candidates the winner's path and label together prove the order: managed
    // release, desktop application, then the user's folders.
    const std::vector<Case> cases = {
        {"nothing installed", [](AdapterSandbox&, const QString&) {}, nullptr, {}},
        {"managed wins over every other candidate",
         [](AdapterSandbox& box, const QString& managed) {
             release(managed);
             // The byte array from toUtf8() is a temporary that lives until this statement ends,
             // so the pointer is good for the call but must not be kept.
             userCLI(box, bundleCLI("Applications/ChatGPT.app").toUtf8().constData());
             userCLI(box, "home/.local/bin/codex");
         },
         "managed", managedLabel, true},
        {"managed without rg falls through", breakManaged([](const QString& m) {
             QFile::remove(m + QStringLiteral("/codex-path/rg"));
         }),
         "usr/local/bin/codex", user},
        {"managed with a non-executable rg falls through", breakManaged([](const QString& m) {
             QFile::setPermissions(m + QStringLiteral("/codex-path/rg"),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         }),
         "usr/local/bin/codex", user},
        {"managed without the mode host falls through", breakManaged([](const QString& m) {
             QFile::remove(m + QStringLiteral("/bin/codex-code-mode-host"));
         }),
         "usr/local/bin/codex", user},
        {"managed without a package file falls through", breakManaged([](const QString& m) {
             QFile::remove(m + QStringLiteral("/codex-package.json"));
         }),
         "usr/local/bin/codex", user},
        {"package file that is not JSON", withPackage("{\"version\": "), "usr/local/bin/codex",
         user},
        {"package file that is a list", withPackage("[]"), "usr/local/bin/codex", user},
        {"another version", withPackage(package({{"version", "0.174.9"}})), "usr/local/bin/codex",
         user},
        {"version as a number", withPackage(package({{"version", 175}})), "usr/local/bin/codex",
         user},
        {"another target", withPackage(package({{"target", "aarch64-apple-darwin"}})),
         "usr/local/bin/codex", user},
        {"no target", withPackage(package({}, {"target"})), "usr/local/bin/codex", user},
        {"no entrypoint", withPackage(package({}, {"entrypoint"})), "usr/local/bin/codex", user},
        {"another entrypoint", withPackage(package({{"entrypoint", "bin/codex-code-mode-host"}})),
         "usr/local/bin/codex", user},
        {"desktop application before the user's CLI",
         [](AdapterSandbox& box, const QString&) {
             userCLI(box, bundleCLI("Applications/ChatGPT.app").toUtf8().constData());
             userCLI(box, "home/.local/bin/codex");
         },
         "Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex", desktop},
        {"second desktop candidate when the first lacks the CLI",
         [](AdapterSandbox& box, const QString&) {
             // The bundle exists but has no CLI in it, so finding an application is not enough to
             // end the search.
             QDir().mkpath(box.path(QStringLiteral("Applications/ChatGPT.app/Contents")));
             userCLI(box, bundleCLI("home/Applications/ChatGPT.app").toUtf8().constData());
             fallback(box);
         },
         "home/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex", desktop},
        {"non-executable desktop CLI is skipped",
         [](AdapterSandbox& box, const QString&) {
             userCLI(box, bundleCLI("Applications/ChatGPT.app").toUtf8().constData(),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             userCLI(box, "home/.npm-global/bin/codex");
         },
         "home/.npm-global/bin/codex", user},
        {"user folders in order",
         [](AdapterSandbox& box, const QString&) {
             userCLI(box, "home/.npm-global/bin/codex");
             userCLI(box, "opt/homebrew/bin/codex");
             fallback(box);
         },
         "home/.npm-global/bin/codex", user},
        {"a non-executable earlier candidate and a folder are skipped",
         [](AdapterSandbox& box, const QString&) {
             userCLI(box, "home/.local/bin/codex",
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             // A folder normally has the execute bit, so a check of the rights alone would take
             // this one for a program.
             QDir().mkpath(box.path(QStringLiteral("home/.npm-global/bin/codex")));
             // The folder of this candidate exists while the program in it does not.
             QDir().mkpath(box.path(QStringLiteral("opt/homebrew/bin")));
             fallback(box);
         },
         "usr/local/bin/codex", user},
    };

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new sandbox for each case, so no file of an earlier one can be found. The name is the
        // support folder, the same one that managedCLI is built with.
        AdapterSandbox box(QStringLiteral("home/Zorvel Tamsel Manager"));
        const CodexAdapter adapter = box.adapter();
        // The files are placed after the adapter was made, so installed() has to look at the disk
        // when it is called.
        test.setup(box, adapter.managedReleasePath());
        const std::optional<CodexAdapter::Installation> found = adapter.installed();
        if (!test.expected) {
            EXPECT_FALSE(found.has_value());
            // Ends the case here, as there is no installation whose path could be compared.
            continue;
        }
        ASSERT_TRUE(found.has_value());
        const QString expectedPath = QLatin1String(test.expected) == QLatin1String("managed")
                                         ? box.path(managedCLI + QStringLiteral("/bin/codex"))
                                         : box.path(QLatin1String(test.expected));
        EXPECT_EQ(found->path, expectedPath);
        EXPECT_EQ(found->label, test.label);
        EXPECT_EQ(found->isManaged, test.managed);
    }
}

TEST(CodexAdapterDiscovery, ManagedCheckAcceptsAnUnpackedPackageAnywhere) {
    AdapterSandbox box;
    // The folder is neither the release path nor named after a version. The check depends on the
    // content alone, so a package can be tested before it is moved into place.
    const QString package = box.path(QStringLiteral("Releases/.incoming-1/package"));
    // A folder that does not exist yet gives an empty result and no error.
    EXPECT_FALSE(CodexAdapter::managedInstallation(package).has_value());
    release(package);
    const auto found = CodexAdapter::managedInstallation(package);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, package + QStringLiteral("/bin/codex"));
    EXPECT_TRUE(found->isManaged);
}

TEST(CodexAdapterDiscovery, SupportFolderLayoutOnThisPlatform) {
    EXPECT_EQ(SupportFolder::standard(),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/Zorvel Tamsel Manager"));
    const CodexAdapter adapter(
        CodexAdapter::Places::forHome(QDir::homePath(), SupportFolder::standard()));
    EXPECT_EQ(adapter.profilePath(), adapter.supportPath() + QStringLiteral("/Codex"));
    // The folder name is version and target joined by a hyphen, so releases for different versions
    // or targets do not share a folder.
    EXPECT_EQ(adapter.managedReleasePath(), adapter.supportPath() + QStringLiteral("/Releases/") +
                                                BuildConfig::cliVersion() + QLatin1Char('-') +
                                                BuildConfig::cliTarget());
    EXPECT_EQ(adapter.chatSessionsPath(), adapter.supportPath() + QStringLiteral("/Chat Sessions"));
    // The order is part of the check, since a program is taken from the first folder of such a
    // list that has it.
    EXPECT_EQ(adapter.preferredPath(),
              QDir::homePath() + QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:"
                                                "/usr/bin:/bin:/usr/sbin:/sbin"));
}

// The terminal launch starts the system's chosen terminal emulator, else xterm; a test build may
// put one stand-in of its own build tree before them for the real-process walk, and nothing else.
TEST(CodexAdapterDiscovery, TerminalsAreTheSystemsOwn) {
    const QStringList shipped = {QStringLiteral("/usr/bin/x-terminal-emulator"),
                                 QStringLiteral("/usr/bin/xterm")};
    const QString walk = QStringLiteral(ZT_WALK_PLACES_DIR);
    const CodexAdapter::Places places =
        CodexAdapter::Places::forHome(QStringLiteral("/home/u"), QStringLiteral("/s"));
    // An empty walk folder leaves the system's two terminals. Otherwise exactly one entry is put
    // before them, and both stay in the list.
    EXPECT_EQ(places.terminals,
              walk.isEmpty() ? shipped : QStringList{walk + QStringLiteral("/terminal")} + shipped);
    if (!walk.isEmpty()) {
        // section() drops the last part of the path, so "/b/bin" becomes "/b". The slash added
        // after it keeps a neighbour such as "/b-other" from passing as a folder inside "/b".
        EXPECT_TRUE(walk.startsWith(QStringLiteral(ZT_BIN_DIR).section(u'/', 0, -2) + u'/'))
            << walk.toStdString();
    }
}

// Debian's `npm install -g` puts the CLI in /usr/bin: it is found, but after every folder a user
// chose for their own installation.
TEST(CodexAdapterDiscovery, SystemFolderIsSearchedAfterTheUsersOwnFolders) {
    // The paths are derived from the two arguments as text, so neither folder has to exist.
    const CodexAdapter::Places places =
        CodexAdapter::Places::forHome(QStringLiteral("/home/u"), QStringLiteral("/s"));
    const QStringList expected = {
        QStringLiteral("/home/u/.local/bin/codex"), QStringLiteral("/home/u/.npm-global/bin/codex"),
        QStringLiteral("/opt/homebrew/bin/codex"), QStringLiteral("/usr/local/bin/codex"),
        QStringLiteral("/usr/bin/codex")};
    // Compares the whole list, so a new search folder or a changed order has to be entered here
    // too.
    EXPECT_EQ(places.userCLIs, expected);
}
