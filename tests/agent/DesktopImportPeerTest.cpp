/*
 * Runs DesktopCodex::configure() from start to end in a temporary home and judges it by the bytes
 * of the configuration file and by what a separately started CLI reads from it. Peer holds the
 * bundle, the settings and the home for one case; its configure() reduces the coroutine to the
 * kind of failure, or nothing on success. After an import the tests look for leftover rehearsal
 * folders and child processes. The latter check covers every child of the test process, so a
 * server started for looking must be closed as well.
 */
#include "CodeSignature.h"
#include "DesktopBundleFixture.h"
#include "DesktopCodex.h"
#include "DesktopConfigServer.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include <QCoro/QCoroTask>

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

// The import against a test bundle whose embedded CLI is the real pinned one: what it writes into
// a real configuration, what it refuses, and that it leaves no rehearsal folder and no server.
namespace {

using Failure = DesktopCodex::Failure;

const QString sol = QStringLiteral("gpt-6-sol");

// Our own children that still run (collected or not yet reaped ones do not count).
QList<pid_t> runningChildren() {
    QList<pid_t> children;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        QFile stat(folder + QStringLiteral("/stat"));
        // Passes over entries of /proc that are no processes, and processes that ended after the
        // folder was listed.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The text after the name is split: "57 (codex) S 40 ..." gives "S" and "40", the state
        // and the parent's pid. Cutting at the last ')' keeps a name with spaces or parentheses
        // from shifting the fields.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toInt() == ::getpid())
            children.append(QFileInfo(folder).fileName().toInt());
    }
    return children;
}

// Waits up to 10 seconds, because a server that has been told to stop may need a moment to go. A
// child that is still running after that makes the test fail.
bool noServerRemains() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!runningChildren().isEmpty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that is missing reads the same as an empty one, so a test that needs the difference
    // has to ask for the file's existence.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Peer {
    BundleFixture f;
    QString bundle;
    DesktopCodex::Settings settings;

    // The bundle's CLI is the real one, or `cli` standing in front of it.
    explicit Peer(const QString& cli = QStringLiteral(ZT_CODEX_BIN)) {
        bundle = f.bundle(QStringLiteral("Applications/Codex.app"), cli,
                          readAll(QStringLiteral("/usr/bin/true")));
        settings = f.settings({bundle});
        // With a proxy in the bundle the verifier from the fixture's settings stays in place.
        if (cli == QStringLiteral(ZT_CODEX_BIN)) {
            // The platform's own check: both programs are executables for this machine.
            const CodeSignature signature(QStringList{});
            // The signature object is captured by value, since the verifier is called long after
            // this constructor's local has gone.
            settings.verifier = [signature](const QString& path, const QString& requirement) {
                return signature.verify(path, requirement);
            };
        }
        // Both are for the proxy: the real CLI it stands in front of, and the file it edits in the
        // modes that imitate a user's change.
        settings.environment.insert(QStringLiteral("ZT_PROXY_CODEX"), QStringLiteral(ZT_CODEX_BIN));
        settings.environment.insert(QStringLiteral("ZT_PROXY_EDIT"), file());
    }

    QString home() const { return f.home() + QStringLiteral("/.codex"); }
    QString file() const { return home() + QStringLiteral("/config.toml"); }
    // Built anew from the current settings, so a change a test makes to `settings` after
    // construction counts from the next call.
    DesktopCodex desktop() const { return DesktopCodex(settings); }

    // An empty result means the import succeeded. A Failure is reduced to its kind once its
    // description has been found non-empty.
    std::optional<Failure::Kind> configure(const QString& model = sol) const {
        std::optional<Failure::Kind> kind;
        const DesktopCodex desktop(settings);
        // Caught inside the coroutine: waitFor() never returns from one that throws.
        const auto run = [&]() -> QCoro::Task<> {
            try {
                co_await desktop.configure(model);
            } catch (const Failure& failure) {
                kind = failure.kind();
                EXPECT_FALSE(failure.description().isEmpty());
            }
        };
        // The coroutine reaches its captures through the lambda object, not through its own frame.
        // `run` is therefore a named local that stays alive until the wait is over.
        QCoro::waitFor(run());
        return kind;
    }

    // The user layer as the real CLI reads it now.
    QJsonObject userConfig() const {
        // Starts the real CLI even where the bundle holds the proxy, so the proxy's modes cannot
        // colour what is read back.
        DesktopConfigServer server(QStringLiteral(ZT_CODEX_BIN), home(), settings.environment,
                                   std::chrono::seconds(30));
        const QJsonObject config = server.userLayer(file()).config;
        // This server is a child of the test process too, and noServerRemains() would count it if
        // it were left running.
        server.close(std::chrono::seconds(5));
        return config;
    }

    void writeConfig(const QByteArray& toml) const {
        QDir().mkpath(home());
        BundleFixture::write(file(), toml);
    }

    // The provider entry as a user's file would hold it, with `change` applied to its lines.
    QByteArray providerToml(const std::function<void(QList<QByteArray>&)>& change = {}) const {
        // The cases below change these lines by index: 0 is the table's header, 2 base_url, 3
        // wire_api, 6 the blank line, 7 the header of the auth table, 9 args and 10 timeout_ms.
        // Adding or moving a line here means changing them too. The address and the keyring
        // service come from the settings, so an unchanged entry describes the same provider as the
        // import does.
        QList<QByteArray> lines = {
            "[model_providers.zorvel_tamsel]",
            "name = \"Zorvel Tamsel\"",
            "base_url = \"" + settings.gatewayApiBase.toUtf8() + '"',
            "wire_api = \"responses\"",
            "requires_openai_auth = false",
            "supports_websockets = false",
            "",
            "[model_providers.zorvel_tamsel.auth]",
            "command = \"/usr/bin/secret-tool\"",
            "args = [\"lookup\", \"service\", \"" + settings.keyringService.toUtf8() +
                "\", \"account\", \"zorvel-cli\"]",
            "timeout_ms = 30000",
        };
        if (change)
            change(lines);
        return lines.join('\n') + '\n';
    }
};

} // namespace

TEST(DesktopImportPeer, AFreshConfigurationGetsExactlyTheProviderAndTheModel) {
    Peer p;
    ASSERT_EQ(p.configure(), std::nullopt);
    // The whole user layer is compared, so any further key the import wrote would fail the test.
    QJsonObject expected{
        {QStringLiteral("model"), sol},
        {QStringLiteral("model_provider"), QStringLiteral("zorvel_tamsel")},
        {QStringLiteral("model_providers"),
         QJsonObject{{QStringLiteral("zorvel_tamsel"), p.desktop().providerEntry()}}}};
    EXPECT_EQ(p.userConfig(), expected);
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(p.home()).constData(), &folder), 0);
    // The import made this folder, and it must be closed to the group and to others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(p.f.rehearsals().isEmpty());
    EXPECT_TRUE(noServerRemains());

    // Imported again: nothing to change, so no rehearsal (its folder could not even be made) and
    // no write.
    ::utimbuf past{1'600'000'000, 1'600'000'000};
    // Set far into the past, because a second import within the same second could rewrite the file
    // without its time in seconds showing it.
    ASSERT_EQ(::utime(QFile::encodeName(p.file()).constData(), &past), 0);
    const QByteArray before = readAll(p.file());
    p.settings.temporaryFolder = p.f.path(QStringLiteral("no-such-folder"));
    EXPECT_EQ(p.configure(), std::nullopt);
    EXPECT_EQ(readAll(p.file()), before);
    EXPECT_EQ(QFileInfo(p.file()).lastModified().toSecsSinceEpoch(), 1'600'000'000);
    EXPECT_TRUE(noServerRemains());
}

TEST(DesktopImportPeer, AnExistingProviderEntryStaysOnlyWhenItIsTheSameProvider) {
    // The returned function keeps its own copy of the prefix, since it runs after this call has
    // ended.
    const auto drop = [](const QByteArray& prefix) {
        return [prefix](QList<QByteArray>& lines) {
            lines.removeIf([&](const QByteArray& line) { return line.startsWith(prefix); });
        };
    };
    struct Case {
        const char* name;
        std::function<void(QList<QByteArray>&)> change;
        std::optional<Failure::Kind> kind;
    };
    const Case cases[] = {
        {"auth missing", [](QList<QByteArray>& lines) { lines = lines.mid(0, 6); },
         Failure::providerConflict},
        // This CLI refuses these two entries itself, before the import looks at them: the
        // import's own refusal of them is in the unit table.
        {"an extra env_key",
         [](QList<QByteArray>& lines) { lines.insert(1, "env_key = \"OPENAI_API_KEY\""); },
         Failure::configRejected},
        {"another wire_api", [](QList<QByteArray>& lines) { lines[3] = "wire_api = \"chat\""; },
         Failure::configRejected},
        {"another keyring item",
         [](QList<QByteArray>& lines) { lines[9].replace("zorvel-cli", "someone-else"); },
         Failure::providerConflict},
        {"another base_url",
         [](QList<QByteArray>& lines) { lines[2] = "base_url = \"https://elsewhere.test/v1\""; },
         Failure::providerConflict},
        {"only the auth time-out differs",
         [](QList<QByteArray>& lines) { lines[10] = "timeout_ms = 5000"; }, std::nullopt},
        {"wire_api absent", drop("wire_api"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer p;
        // The two plain keys stand before the provider's table, as TOML would otherwise count them
        // to that table. The import has to replace the model and leave approval_policy alone.
        const QByteArray original =
            "model = \"gpt-6-luna\"\napproval_policy = \"never\"\n\n" + p.providerToml(c.change);
        p.writeConfig(original);
        EXPECT_EQ(p.configure(), c.kind);
        if (c.kind) {
            // A refusal must leave the user's file the same byte for byte.
            EXPECT_EQ(readAll(p.file()), original);
        } else {
            const QJsonObject config = p.userConfig();
            EXPECT_EQ(config.value(QStringLiteral("model")), sol);
            EXPECT_EQ(config.value(QStringLiteral("model_provider")),
                      QStringLiteral("zorvel_tamsel"));
            EXPECT_EQ(config.value(QStringLiteral("approval_policy")), QStringLiteral("never"));
            // The user's entry is kept as it was.
            QJsonObject kept = config.value(QStringLiteral("model_providers"))
                                   .toObject()
                                   .value(QStringLiteral("zorvel_tamsel"))
                                   .toObject();
            // A wire_api the user left out is not filled in by the import. The name becomes a
            // std::string because comparing two char pointers would compare addresses.
            EXPECT_EQ(kept.contains(QStringLiteral("wire_api")),
                      std::string(c.name) != "wire_api absent");
        }
        EXPECT_TRUE(p.f.rehearsals().isEmpty());
        EXPECT_TRUE(noServerRemains());
    }
}

TEST(DesktopImportPeer, AChangeMadeDuringTheImportStopsItBeforeTheRealWrite) {
    // The edit falls either into the rehearsal or between it and the real write. Both must end
    // alike, so one check of the file at the start of the import would not do.
    const char* modes[] = {"edit-during-rehearsal", "edit-before-real-write"};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        Peer p(QStringLiteral(ZT_CODEX_PROXY));
        p.settings.environment.insert(QStringLiteral("ZT_PROXY_MODE"), QString::fromLatin1(mode));
        const QByteArray original = "model = \"gpt-6-luna\"\n";
        p.writeConfig(original);
        EXPECT_EQ(p.configure(), Failure::configChanged);
        // Only the user's edit: none of the import's keys reached the file.
        EXPECT_EQ(readAll(p.file()), original + "\nsandbox_mode = \"read-only\"\n");
        EXPECT_TRUE(p.f.rehearsals().isEmpty());
        EXPECT_TRUE(noServerRemains());
    }
}

TEST(DesktopImportPeer, WithoutAConfigurationFileTheUserLayerDecides) {
    {
        // No file and no user layer in the answer: the import has no confirmed path to write to,
        // so it must stop without creating the file.
        Peer p(QStringLiteral(ZT_CODEX_PROXY));
        p.settings.environment.insert(QStringLiteral("ZT_PROXY_MODE"),
                                      QStringLiteral("drop-user-layer"));
        EXPECT_EQ(p.configure(), Failure::configPath);
        EXPECT_FALSE(QFileInfo::exists(p.file()));
        EXPECT_TRUE(p.f.rehearsals().isEmpty());
        EXPECT_TRUE(noServerRemains());
    }
    {
        // The same proxy without a mode, with the home folder present but no file in it. Here the
        // user layer is reported, and the import may create the file.
        Peer p(QStringLiteral(ZT_CODEX_PROXY));
        QDir().mkpath(p.home());
        EXPECT_EQ(p.configure(), std::nullopt);
        EXPECT_EQ(p.userConfig().value(QStringLiteral("model")), sol);
        EXPECT_TRUE(noServerRemains());
    }
}

TEST(DesktopImportPeer, OnlyARegularFileWithinTheLimitIsImportedInto) {
    // The trailing '#' turns the padding into a comment, so the file stays valid TOML at any size
    // and its length alone decides.
    const QByteArray head = "model = \"gpt-6-luna\"\n#";
    const auto padded = [&](qsizetype size) {
        // The head has 22 bytes and the line feed takes one: for a size of 100 that is 22 + 77 +
        // 1.
        return head + QByteArray(size - head.size() - 1, 'a') + '\n';
    };
    struct Case {
        const char* name;
        std::function<void(const Peer&)> make;
        std::optional<Failure::Kind> kind;
    };
    const Case cases[] = {
        {"exactly the limit",
         [&](const Peer& p) { p.writeConfig(padded(DesktopCodex::configurationLimit)); },
         std::nullopt},
        {"one byte over",
         [&](const Peer& p) { p.writeConfig(padded(DesktopCodex::configurationLimit + 1)); },
         Failure::configPath},
        {"a link to a configuration",
         [](const Peer& p) {
             // The folder has to exist before a link can be placed in it. The target is a usable
             // configuration outside the home, so being a link is the one reason for refusal.
             QDir().mkpath(p.home());
             BundleFixture::write(p.f.path(QStringLiteral("elsewhere.toml")),
                                  "model = \"gpt-6-luna\"\n");
             QFile::link(p.f.path(QStringLiteral("elsewhere.toml")), p.file());
         },
         Failure::configPath},
        {"a folder", [](const Peer& p) { QDir().mkpath(p.file()); }, Failure::configPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer p;
        c.make(p);
        EXPECT_EQ(p.configure(), c.kind);
        if (!c.kind) {
            EXPECT_EQ(p.userConfig().value(QStringLiteral("model")), sol);
        }
        EXPECT_TRUE(p.f.rehearsals().isEmpty());
        EXPECT_TRUE(noServerRemains());
    }
}
