/*
 * Each test lays out bundles with a BundleFixture, adjusts the Settings it hands out, and builds a
 * DesktopCodex from them. Failures are thrown, so failureOf() and configured() turn them into
 * optional kinds that a table of cases can compare, with no value meaning success. The import goes
 * through fixed stages: model name, installed application, signatures, a rehearsal on a throw-away
 * configuration, then the real write. The tests hold that order by checking that a failure at one
 * stage leaves the later ones untouched.
 */
#include "DesktopBundleFixture.h"
#include "DesktopCodex.h"
#include "DesktopFakeServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <QCoro/QCoroTask>

#include <mutex>

#include <sys/stat.h>

// The desktop application's verification, opening and configuration folder over temporary
// bundles with an injected verifier, the import's own checks, and the import against the scripted
// stand-in server.
namespace {

using Failure = DesktopCodex::Failure;

// The verifier's requirement is compared as exact text, so the team here has to agree with the
// teamId that BundleFixture::settings() sets. The CLI's requirement differs only in its
// identifier.
const QString bundleRequirement = QStringLiteral(
    "anchor apple generic and certificate leaf[subject.OU] = \"TEAM123456\" and identifier "
    "\"com.openai.codex\"");
const QString cliRequirement = QStringLiteral(
    "anchor apple generic and certificate leaf[subject.OU] = \"TEAM123456\" and identifier "
    "\"codex\"");

// The verifier's calls, and the files it rejects.
struct VerifierLog {
    // The import calls the verifier away from the main thread while the test owns the log, so the
    // calls are recorded under a lock.
    std::mutex lock;
    QList<QPair<QString, QString>> calls;
    QStringList rejected;
    // Set once by any call on the main thread and never cleared, so a single such call among
    // several still shows.
    bool onMainThread = false;

    DesktopCodex::Verifier verifier() {
        // The function keeps a pointer to this log, so the log has to outlive every DesktopCodex
        // whose settings hold it. A call is recorded before it is judged, so rejected files appear
        // in `calls` as well.
        return [this](const QString& path, const QString& requirement) {
            std::lock_guard guard(lock);
            calls.append({path, requirement});
            onMainThread |= QThread::currentThread() == QCoreApplication::instance()->thread();
            return !rejected.contains(path);
        };
    }
};

// Only Failure is translated. Any other exception passes through and fails the test, instead of
// being mistaken for an expected refusal.
std::optional<Failure::Kind> failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

std::optional<Failure::Kind> configured(const DesktopCodex& desktop, const QString& model) {
    // Caught inside the coroutine: waitFor() never returns from one that throws.
    std::optional<Failure::Kind> kind;
    // The coroutine reaches `kind`, `desktop` and `model` through the lambda object, not through
    // copies in its own frame. The lambda therefore has a name and lives until waitFor() has
    // finished.
    const auto run = [&]() -> QCoro::Task<> {
        try {
            co_await desktop.configure(model);
        } catch (const Failure& failure) {
            kind = failure.kind();
        }
    };
    QCoro::waitFor(run());
    return kind;
}

} // namespace

TEST(DesktopCodexVerify, TheApplicationIsCheckedBeforeItsCLIEachWithItsRequirement) {
    BundleFixture f;
    const QString bundle =
        f.bundle(QStringLiteral("Applications/Codex.app"), QStringLiteral("/bin/true"));
    // The path handed to the verifier is the program inside the bundle, not the bundle's folder.
    const QString program = bundle + QStringLiteral("/Contents/MacOS/Codex");
    const QString cli = bundle + u'/' + DesktopBundle::embeddedCLI;
    struct Case {
        const char* name;
        QStringList rejected;
        bool passes;
        QList<QPair<QString, QString>> calls;
    };
    // A rejected application ends the check at once, so its list has one call. A rejected CLI is
    // reached only after the application passed, so its list has two.
    const Case cases[] = {
        {"both signed", {}, true, {{program, bundleRequirement}, {cli, cliRequirement}}},
        {"application rejected", {program}, false, {{program, bundleRequirement}}},
        {"CLI rejected", {cli}, false, {{program, bundleRequirement}, {cli, cliRequirement}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerifierLog log;
        log.rejected = c.rejected;
        DesktopCodex::Settings settings = f.settings({bundle});
        settings.verifier = log.verifier();
        const DesktopCodex desktop(settings);
        const std::optional<DesktopBundle> found = desktop.installation();
        ASSERT_TRUE(found);
        const std::optional<Failure::Kind> failure = failureOf([&] { desktop.verify(*found); });
        EXPECT_EQ(failure, c.passes ? std::nullopt : std::optional(Failure::signature));
        EXPECT_EQ(log.calls, c.calls);
    }
}

TEST(DesktopCodexVerify, AnApplicationProgramThatIsNotAPlainNameIsRejectedUnchecked) {
    BundleFixture f;
    // A null name leaves the key out of the property list, while "" writes an empty value. The
    // rest hold a slash or are "..": one climbs out of the bundle, but "MacOS/Codex" stays inside
    // and is refused all the same, so the rule is about the name's form and not about where it
    // leads.
    for (const QByteArray& executable :
         {QByteArray(), QByteArray(""), QByteArray("../../../../bin/true"), QByteArray(".."),
          QByteArray("MacOS/Codex")}) {
        SCOPED_TRACE(executable.toStdString());
        const QString bundle =
            f.bundle(QStringLiteral("Applications/%1.app").arg(qHash(executable)),
                     QStringLiteral("/bin/true"), "#!/bin/sh\n", executable);
        VerifierLog log;
        DesktopCodex::Settings settings = f.settings({bundle});
        settings.verifier = log.verifier();
        const DesktopCodex desktop(settings);
        EXPECT_EQ(failureOf([&] { desktop.verify(*desktop.installation()); }), Failure::signature);
        // The refusal comes before the verifier is asked. Opening refuses the same names, but with
        // its own kind of failure.
        EXPECT_TRUE(log.calls.isEmpty());
        EXPECT_EQ(failureOf([&] { desktop.open(); }), Failure::cannotOpen);
    }
}

TEST(DesktopCodexOpen, OpensTheFirstBundleEvenWhenItsSignatureWouldFail) {
    BundleFixture f;
    const QString marker = f.path(QStringLiteral("opened"));
    // Both programs write to the same marker file with different words, so the file's content
    // tells which of the two was started.
    const QString first =
        f.bundle(QStringLiteral("Applications/ChatGPT.app"), QStringLiteral("/bin/true"),
                 "#!/bin/sh\necho first > '" + marker.toUtf8() + "'\n");
    const QString second =
        f.bundle(QStringLiteral("Applications/Codex.app"), QStringLiteral("/bin/true"),
                 "#!/bin/sh\necho second > '" + marker.toUtf8() + "'\n");
    DesktopCodex::Settings settings = f.settings({first, second});
    settings.verifier = [](const QString&, const QString&) { return false; };
    DesktopCodex(settings).open();
    QFile opened(marker);
    // The application runs as a separate process, so its marker may appear after open() has
    // returned. The loop looks every 20 ms and gives up after 10 seconds, which keeps a failed
    // start from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!opened.exists() && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "first\n");

    // The embedded CLI's signature is not the application's either.
    QFile::remove(marker);
    EXPECT_EQ(configured(DesktopCodex(settings), QStringLiteral("gpt-6-sol")), Failure::signature);
    // Gives an application started by mistake time to write its marker, so that the missing file
    // means something.
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(DesktopCodexOpen, MissingOrUnstartableApplicationsFailWithTheirSentences) {
    BundleFixture f;
    EXPECT_EQ(
        failureOf([&] {
            DesktopCodex(f.settings({f.path(QStringLiteral("Applications/Codex.app"))})).open();
        }),
        Failure::notInstalled);
    const QString bundle =
        f.bundle(QStringLiteral("Applications/Codex.app"), QStringLiteral("/bin/true"));
    // The bundle's folder and property list remain, so the application still counts as installed
    // and the failure moves from `notInstalled` to `cannotOpen`.
    QFile::remove(bundle + QStringLiteral("/Contents/MacOS/Codex"));
    EXPECT_EQ(failureOf([&] { DesktopCodex(f.settings({bundle})).open(); }), Failure::cannotOpen);
    EXPECT_EQ(Failure(Failure::cannotOpen).description(),
              QStringLiteral("无法打开 Codex 桌面应用。"));
}

TEST(DesktopCodexHome, CodexHomeIsAbsoluteOrTheHomeFoldersCodexWithLinksResolved) {
    BundleFixture f;
    QDir().mkpath(f.path(QStringLiteral("real/codex")));
    QFile::link(f.path(QStringLiteral("real/codex")), f.path(QStringLiteral("linked")));
    QFile::link(f.path(QStringLiteral("real")), f.path(QStringLiteral("parent-link")));
    struct Case {
        const char* name;
        std::optional<QString> codexHome; // none: not set
        std::optional<QString> expected;  // none: `configPath`
    };
    // An empty variable counts as unset, but a relative one is an error and does not fall back to
    // the home folder. For a folder not yet made, the part that exists is resolved and the rest
    // appended: "parent-link/new/home" becomes "real/new/home". The results can be compared as
    // text because the fixture's root is itself canonical.
    const Case cases[] = {
        {"unset", std::nullopt, f.home() + QStringLiteral("/.codex")},
        {"empty", QString(), f.home() + QStringLiteral("/.codex")},
        {"relative", QStringLiteral("codex-home"), std::nullopt},
        {"a link to a folder", f.path(QStringLiteral("linked")),
         f.path(QStringLiteral("real/codex"))},
        {"not yet made, under a link", f.path(QStringLiteral("parent-link/new/home")),
         f.path(QStringLiteral("real/new/home"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopCodex::Settings settings = f.settings({});
        if (c.codexHome)
            settings.environment.insert(QStringLiteral("CODEX_HOME"), *c.codexHome);
        std::optional<QString> home;
        // When configurationHome() throws, the assignment never happens and `home` stays empty, so
        // each case checks the value and the failure together.
        const std::optional<Failure::Kind> failure =
            failureOf([&] { home = DesktopCodex(settings).configurationHome(); });
        EXPECT_EQ(home, c.expected);
        EXPECT_EQ(failure, c.expected ? std::nullopt : std::optional(Failure::configPath));
    }
    EXPECT_EQ(DesktopCodex::canonicalDirectory(f.path(QStringLiteral("linked"))),
              f.path(QStringLiteral("real/codex")));
    // Unlike configurationHome(), canonicalDirectory() demands a folder that already exists.
    EXPECT_EQ(failureOf([&] { DesktopCodex::canonicalDirectory(f.path(QStringLiteral("none"))); }),
              Failure::configPath);
}

TEST(DesktopCodexImport, TheModelNameIsCheckedBeforeAnythingElse) {
    struct Case {
        QString model;
        bool accepted;
    };
    // After "gpt-" come 1 to 48 characters, so the longest accepted name has 52. Upper case,
    // spaces and line breaks are refused, even a single break at the end. The last case would
    // close a quoted TOML value and add a setting of its own.
    const Case cases[] = {
        {QStringLiteral("gpt-6-sol"), true},
        {QStringLiteral("gpt-5.1-codex-max"), true},
        {QStringLiteral("gpt-") + QString(48, u'a'), true},
        {QStringLiteral("gpt-") + QString(49, u'a'), false},
        {QStringLiteral("gpt-"), false},
        {QStringLiteral("GPT-6-sol"), false},
        {QStringLiteral("gpt-6-Sol"), false},
        {QStringLiteral("gpt-6 sol"), false},
        {QStringLiteral("gpt-6-sol\n"), false},
        {QStringLiteral("o4-mini"), false},
        {QStringLiteral("gpt-6\"]\nmodel_provider=\"x"), false},
    };
    BundleFixture f;
    // No application at all: an unacceptable name is still refused first.
    const DesktopCodex desktop(f.settings({f.path(QStringLiteral("Applications/Codex.app"))}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        EXPECT_EQ(DesktopCodex::acceptsModel(c.model), c.accepted);
        // With no application present, an accepted name gets one stage further and fails there,
        // which shows that the name check let it through.
        EXPECT_EQ(configured(desktop, c.model),
                  c.accepted ? Failure::notInstalled : Failure::invalidModel);
    }
    EXPECT_EQ(Failure(Failure::invalidModel).description(), QStringLiteral("无法导入该模型。"));
}

TEST(DesktopCodexImport, SnapshotsReadOnlyARegularFileWithinTheLimit) {
    BundleFixture f;
    const QString file = f.path(QStringLiteral("config.toml"));
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<qsizetype> size;     // bytes read
        std::optional<Failure::Kind> kind; // with no size: none means no file
    };
    // Only a path with nothing at it counts as a missing file. A link is refused whatever it
    // points to, so a dangling one is a failure and not "missing". The pipe has no writer, and a
    // plain blocking open for reading would wait on it for ever, so this case also shows that
    // snapshot() returns.
    const Case cases[] = {
        {"missing", [] {}, std::nullopt, std::nullopt},
        {"at the limit",
         [&] { BundleFixture::write(file, QByteArray(DesktopCodex::configurationLimit, '#')); },
         DesktopCodex::configurationLimit, std::nullopt},
        {"one byte over",
         [&] { BundleFixture::write(file, QByteArray(DesktopCodex::configurationLimit + 1, '#')); },
         std::nullopt, Failure::configPath},
        {"a link to a file",
         [&] {
             BundleFixture::write(f.path(QStringLiteral("target.toml")), "model = \"x\"\n");
             QFile::link(f.path(QStringLiteral("target.toml")), file);
         },
         std::nullopt, Failure::configPath},
        {"a dangling link", [&] { QFile::link(f.path(QStringLiteral("nowhere")), file); },
         std::nullopt, Failure::configPath},
        {"a folder", [&] { QDir().mkpath(file); }, std::nullopt, Failure::configPath},
        {"a pipe", [&] { ::mkfifo(QFile::encodeName(file).constData(), 0600); }, std::nullopt,
         Failure::configPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with nothing at the path. remove() deletes a file, a pipe or the link
        // itself, leaving the link's target alone, and removeRecursively() deals with the folder,
        // which remove() cannot delete.
        QFile::remove(file);
        QDir(file).removeRecursively();
        c.make();
        std::optional<QByteArray> bytes;
        const std::optional<Failure::Kind> kind =
            failureOf([&] { bytes = DesktopCodex::snapshot(file); });
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(bytes ? std::optional(bytes->size()) : std::nullopt, c.size);
    }
}

TEST(DesktopCodexImport, EditsCoverOnlyWhatTheConfigurationLacks) {
    BundleFixture f;
    const DesktopCodex desktop(f.settings({}));
    const QString sol = QStringLiteral("gpt-6-sol");
    const QJsonObject provider = desktop.providerEntry();
    // The entry holds no secret, only the command that looks one up in the keyring. The service
    // name among its arguments comes from the settings, so it is the fixture's.
    EXPECT_EQ(provider.value(QStringLiteral("auth")).toObject(),
              QJsonObject({{QStringLiteral("command"), QStringLiteral("/usr/bin/secret-tool")},
                           {QStringLiteral("args"),
                            QJsonArray({QStringLiteral("lookup"), QStringLiteral("service"),
                                        QStringLiteral("com.example.test.manager.codex"),
                                        QStringLiteral("account"), QStringLiteral("zorvel-cli")})},
                           {QStringLiteral("timeout_ms"), 30000}}));
    const QJsonObject providers{{QStringLiteral("zorvel_tamsel"), provider}};
    struct Case {
        const char* name;
        QJsonObject config;
        QStringList keyPaths;
    };
    // Each edit is judged on its own and they come in a fixed order: provider, model, then the
    // choice of provider. A `model_providers` that is no table, such as 3, is treated as lacking
    // the entry and raises no conflict.
    const Case cases[] = {
        {"empty", {}, {"model_providers.zorvel_tamsel", "model", "model_provider"}},
        {"all there",
         {{"model_providers", providers}, {"model", sol}, {"model_provider", "zorvel_tamsel"}},
         {}},
        {"another model",
         {{"model_providers", providers},
          {"model", QStringLiteral("gpt-6-luna")},
          {"model_provider", "zorvel_tamsel"}},
         {"model"}},
        {"providers that are no table",
         {{"model_providers", 3}, {"model", sol}},
         {"model_providers.zorvel_tamsel", "model_provider"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList keyPaths;
        for (const QJsonValue& edit : desktop.edits(c.config, sol)) {
            keyPaths.append(edit[QStringLiteral("keyPath")].toString());
            EXPECT_EQ(edit[QStringLiteral("mergeStrategy")], QStringLiteral("replace"));
        }
        EXPECT_EQ(keyPaths, c.keyPaths);
    }
}

TEST(DesktopCodexImport, AFailingVerificationStartsNoServerAndNothingRunsOnTheMainThread) {
    BundleFixture f;
    FakeServerScript fake;
    // The server has an answer ready, so it could take part if it were started. That makes the
    // empty record below a result of the failed check and not of a missing script.
    fake.answers({FakeServerScript::result()});
    const QString bundle =
        f.bundle(QStringLiteral("Applications/Codex.app"), FakeServerScript::program());
    VerifierLog log;
    log.rejected = {bundle + QStringLiteral("/Contents/MacOS/Codex")};
    DesktopCodex::Settings settings = f.settings({bundle});
    settings.verifier = log.verifier();
    settings.environment = fake.environment();
    EXPECT_EQ(configured(DesktopCodex(settings), QStringLiteral("gpt-6-sol")), Failure::signature);
    // The application's program is the rejected one, so the CLI is never checked.
    EXPECT_EQ(log.calls.size(), 1);
    EXPECT_FALSE(log.onMainThread);
    EXPECT_TRUE(fake.received().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.home() + QStringLiteral("/.codex")));
}

TEST(DesktopCodexImport, AServerThatNormalisesWhatItWasNotAskedToChangeIsAnUnsafeMerge) {
    BundleFixture f;
    FakeServerScript fake;
    // Both servers read the same script: the handshake, a read, a write; the rehearsal's second
    // read shows a setting the edits never named gone.
    const QString layer = QStringLiteral(
        "{\"id\":{id},\"result\":{\"layers\":[{\"name\":{\"type\":\"user\",\"file\":\"{home}/"
        "config.toml\"},\"version\":\"v1\",\"config\":{%1}}]}}");
    const QString written = QStringLiteral(
        "{\"id\":{id},\"result\":{\"status\":\"ok\",\"filePath\":\"{home}/config.toml\"}}");
    const DesktopCodex::Settings base = f.settings({});
    // The provider's text comes from the code under test, so what the server reports matches what
    // the edits wrote. The entry depends on the gateway and keyring settings, which are the same
    // for every case here.
    const QByteArray provider =
        QJsonDocument(DesktopCodex(base).providerEntry()).toJson(QJsonDocument::Compact);
    // Holds members without the outer braces, because the layer's text already puts braces around
    // %1.
    const QString after = QStringLiteral("\"model\":\"gpt-6-sol\",\"model_provider\":\"zorvel_"
                                         "tamsel\",\"model_providers\":{\"zorvel_tamsel\":") +
                          QString::fromUtf8(provider) + u'}';
    struct Case {
        const char* name;
        QString rehearsed; // the rehearsal's configuration after the write
        std::optional<Failure::Kind> kind;
    };
    // Only the rehearsal's last read differs between the cases. The second cuts the text at
    // ",\"model_providers\"", which leaves `model` and `model_provider` but no provider entry. The
    // third adds `approval_policy`, which no edit names.
    const Case cases[] = {
        {"exactly the edits", after, std::nullopt},
        {"a setting dropped", after.left(after.indexOf(QStringLiteral(",\"model_providers\""))),
         Failure::unsafeMerge},
        {"a setting added", after + QStringLiteral(",\"approval_policy\":\"never\""),
         Failure::unsafeMerge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rehearsal uses all four answers: handshake, an empty configuration, the write, and
        // the configuration read back. The real server starts again from the first and needs
        // three, so the last answer affects only the rehearsal.
        fake.answers({FakeServerScript::result(), FakeServerScript::answer(layer.arg(QString())),
                      FakeServerScript::answer(written),
                      FakeServerScript::answer(layer.arg(c.rehearsed))});
        const QString bundle =
            f.bundle(QStringLiteral("Applications/Codex.app"), FakeServerScript::program());
        DesktopCodex::Settings settings = f.settings({bundle});
        settings.environment = fake.environment();
        settings.environment.insert(QStringLiteral("HOME"), f.home());
        EXPECT_EQ(configured(DesktopCodex(settings), QStringLiteral("gpt-6-sol")), c.kind);
        // The rehearsal's folder is gone after a refused merge as well as after a successful
        // import.
        EXPECT_TRUE(f.rehearsals().isEmpty());
    }
    // Each rehearsal ran in a private folder of its own in the temporary folder.
    const QRegularExpression rehearsalHome(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(f.temporary()) +
        QStringLiteral(
            "/zorvel-desktop-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    QStringList rehearsalHomes;
    for (const QJsonObject& line : fake.received()) {
        const QString home = line.value(QStringLiteral("home")).toString();
        // Only the lines written at a server's start carry `argv`. Of those, the one for the real
        // configuration folder is skipped, which leaves the rehearsals.
        if (!line.contains(QStringLiteral("argv")) || home == f.home() + QStringLiteral("/.codex"))
            continue;
        EXPECT_TRUE(rehearsalHome.match(home).hasMatch()) << home.toStdString();
        EXPECT_EQ(line.value(QStringLiteral("mode")), QStringLiteral("0o700"));
        rehearsalHomes.append(home);
    }
    // The record runs on through all three cases, with one rehearsal in each. The set then shows
    // that no folder name was used twice.
    EXPECT_EQ(rehearsalHomes.size(), 3);
    EXPECT_EQ(QSet<QString>(rehearsalHomes.begin(), rehearsalHomes.end()).size(), 3);

    // The real configuration was written only once, in the case that passed.
    const QString real = f.home() + QStringLiteral("/.codex/config.toml");
    int realWrites = 0;
    // Rehearsals send the same method, so the file path is what tells a real write from a
    // rehearsed one. Each comparison adds 0 or 1.
    for (const QJsonObject& line : fake.received())
        realWrites += line.value(QStringLiteral("method")) == QStringLiteral("config/batchWrite") &&
                      line.value(QStringLiteral("params"))[QStringLiteral("filePath")] == real;
    EXPECT_EQ(realWrites, 1);
}

TEST(DesktopCodexImport, AnExistingEntryPassesOnlyWhenItIsTheSameProvider) {
    BundleFixture f;
    const DesktopCodex desktop(f.settings({}));
    const QJsonObject written = desktop.providerEntry();
    // These helpers change a copy of the written entry, so each case differs from it in one
    // respect and no change carries over to the next.
    const auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject entry = written;
        entry.insert(key, value);
        return entry;
    };
    const auto without = [&](const QString& key) {
        QJsonObject entry = written;
        entry.remove(key);
        return entry;
    };
    const auto withAuth = [&](const QString& key, const QJsonValue& value) {
        QJsonObject auth = written.value(QStringLiteral("auth")).toObject();
        auth.insert(key, value);
        return with(QStringLiteral("auth"), auth);
    };
    struct Case {
        const char* name;
        // A plain JSON value and not an object, so that an entry of the wrong type can be tried as
        // well.
        QJsonValue entry;
        bool passes;
    };
    // Name, address, command and arguments must be equal as text, so even a trailing slash makes
    // another provider. `wire_api` counts only when it is text, and the two flags may be absent
    // but not true. The time-out and unknown members are ignored. Members that bring another way
    // to sign in are refused merely for being there, even when null or empty.
    const Case cases[] = {
        {"the written entry", written, true},
        {"another auth time-out", withAuth(QStringLiteral("timeout_ms"), 5000), true},
        {"wire_api absent", without(QStringLiteral("wire_api")), true},
        {"wire_api not text", with(QStringLiteral("wire_api"), 1), true},
        {"no OpenAI sign-in flags", without(QStringLiteral("requires_openai_auth")), true},
        {"a member of its own", with(QStringLiteral("request_max_retries"), 0), true},
        {"not an object", QJsonValue(QStringLiteral("zorvel")), false},
        {"auth missing", without(QStringLiteral("auth")), false},
        {"auth not an object", with(QStringLiteral("auth"), QStringLiteral("secret-tool")), false},
        {"another name", with(QStringLiteral("name"), QStringLiteral("zorvel tamsel")), false},
        {"name missing", without(QStringLiteral("name")), false},
        {"another base_url", with(QStringLiteral("base_url"), QStringLiteral("https://x.test/v1")),
         false},
        {"base_url with a trailing slash",
         with(QStringLiteral("base_url"), QStringLiteral("https://gateway.test:8443/v1/")), false},
        {"another wire_api", with(QStringLiteral("wire_api"), QStringLiteral("chat")), false},
        {"OpenAI sign-in required", with(QStringLiteral("requires_openai_auth"), true), false},
        {"websockets", with(QStringLiteral("supports_websockets"), true), false},
        {"another command", withAuth(QStringLiteral("command"), QStringLiteral("/bin/sh")), false},
        {"other arguments",
         withAuth(QStringLiteral("args"),
                  QJsonArray({QStringLiteral("lookup"), QStringLiteral("service"),
                              QStringLiteral("com.example.test.manager.codex"),
                              QStringLiteral("account"), QStringLiteral("someone")})),
         false},
        {"arguments not a list", withAuth(QStringLiteral("args"), QStringLiteral("lookup")), false},
        {"an env_key", with(QStringLiteral("env_key"), QStringLiteral("OPENAI_API_KEY")), false},
        {"an empty env_key", with(QStringLiteral("env_key"), QJsonValue()), false},
        {"a bearer token", with(QStringLiteral("experimental_bearer_token"), QStringLiteral("t")),
         false},
        {"a gateway sign-in", with(QStringLiteral("gateway_oauth"), QJsonObject()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop.providerMatches(c.entry), c.passes);
        const QJsonObject config{{QStringLiteral("model_providers"),
                                  QJsonObject{{QStringLiteral("zorvel_tamsel"), c.entry}}}};
        // The same verdict has to reach edits(): an entry under this name that belongs to a
        // different provider stops the import with a conflict and is not overwritten.
        EXPECT_EQ(failureOf([&] { desktop.edits(config, QStringLiteral("gpt-6-sol")); }),
                  c.passes ? std::nullopt : std::optional(Failure::providerConflict));
    }
}
