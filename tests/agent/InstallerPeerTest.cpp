#include "AdapterSandbox.h"
#include "CodexInstaller.h"
#include "GatewayTrust.h"
#include "ReleaseHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

// The installer against the local release host over real HTTPS: a small synthetic release made
// of a stand-in CLI for the failure cases, and the real pinned test CLI, repacked in the release
// layout when the build was configured, for the whole road once.
namespace {

const QString version = QStringLiteral("0.175.0");
const QString target = QStringLiteral("x86_64-unknown-linux-musl");

QString vendorPath(const CodexRelease& release) {
    return QStringLiteral("/codex/releases/") + release.version + QLatin1Char('/') +
           release.archiveName();
}
QString codeHostPath(const CodexRelease& release) {
    return QStringLiteral("/openai/codex/releases/download/rust-v") + release.version +
           QLatin1Char('/') + release.archiveName();
}

// What a synthetic release leaves out or changes.
struct Package {
    QByteArray versionOutput = "codex-cli 0.175.0\n";
    QStringList missing;    // relative paths left out
    bool scriptCLI = false; // bin/codex a shell script rather than an executable

    static Package printing(const QByteArray& output) {
        Package package;
        package.versionOutput = output;
        return package;
    }
    static Package without(const QString& part) {
        Package package;
        package.missing = {part};
        return package;
    }
    static Package withScriptCLI() {
        Package package;
        package.scriptCLI = true;
        return package;
    }
};

class InstallerPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.started()) << host.startError().toStdString();
        QString error;
        ASSERT_TRUE(trustCaInQt(host.caPath(), &error)) << error.toStdString();
    }

    // The release served by the host, with its sources on its two names.
    CodexRelease release(const QString& digest) const {
        CodexRelease pins;
        pins.version = version;
        pins.target = target;
        pins.archiveDigest = digest;
        pins.vendorSource = QUrl(host.origin() + vendorPath(pins));
        pins.codeHostSource = QUrl(host.origin(QStringLiteral("127.0.0.1")) + codeHostPath(pins));
        pins.officialHosts = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
        pins.officialPort = host.port();
        return pins;
    }

    // Packs a synthetic release into the served folder; returns its digest.
    QString publish(const Package& package = {}) {
        const QString root = sandbox.path(QStringLiteral("package-source"));
        QDir(root).removeRecursively();
        const QString fake = QStringLiteral(ZT_FAKE_CODEX);
        const auto program = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
        for (const char* part : {"bin/codex", "bin/codex-code-mode-host", "codex-path/rg"}) {
            const QString relative = QLatin1String(part);
            if (package.missing.contains(relative))
                continue;
            if (relative == QLatin1String("bin/codex") && package.scriptCLI)
                AdapterSandbox::script(root + QLatin1Char('/') + relative,
                                       "echo codex-cli 0.175.0");
            else
                AdapterSandbox::write(root + QLatin1Char('/') + relative,
                                      AdapterSandbox::read(fake), program);
        }
        AdapterSandbox::write(
            root + QStringLiteral("/codex-package.json"),
            QJsonDocument(
                QJsonObject{{"version", version}, {"target", target}, {"entrypoint", "bin/codex"}})
                .toJson());
        AdapterSandbox::write(root + QStringLiteral("/version.txt"), package.versionOutput);
        // The archive's "./" entry gets the mode a release is packed with.
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
        const QString archive = served.filePath(release({}).archiveName());
        EXPECT_EQ(QProcess::execute(QStringLiteral(ZT_PACK_RELEASE_SCRIPT), {root, archive}), 0);
        return CodexInstaller::sha256(archive);
    }

    void flipByte(qint64 offset) {
        QFile archive(served.filePath(release({}).archiveName()));
        ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
        archive.seek(offset);
        char byte = 0;
        archive.getChar(&byte);
        archive.seek(offset);
        archive.putChar(char(byte ^ 0x01));
    }

    CodexAdapter adapter(const CodexRelease& pins) {
        sandbox.places().release = pins;
        return sandbox.adapter();
    }

    Outcome<CodexAdapter::Installation> install(const CodexRelease& pins) {
        return finish(adapter(pins).install());
    }

    QStringList leftovers() const {
        return QDir(sandbox.path(QStringLiteral("Zorvel Tamsel Manager/Releases")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    AdapterSandbox sandbox;
    QTemporaryDir served;
    ReleaseHost host{served.path()};
};

} // namespace

TEST_F(InstallerPeer, InstallsFromTheVendorSourceAndIsFoundAfterwards) {
    const CodexRelease pins = release(publish());
    const auto outcome = install(pins);
    ASSERT_TRUE(outcome.value) << outcome.error->toStdString();
    const CodexAdapter codex = adapter(pins);
    EXPECT_EQ(outcome.value->path, codex.managedReleasePath() + QStringLiteral("/bin/codex"));
    EXPECT_EQ(outcome.value->label, QStringLiteral("官方 Codex CLI 0.175.0"));
    EXPECT_TRUE(outcome.value->isManaged);
    EXPECT_EQ(codex.installed(), outcome.value);
    EXPECT_EQ(host.requestedPaths(), QStringList{vendorPath(pins)});
    // Only the release is left, and the profile folder the version query ran in.
    EXPECT_EQ(leftovers(), QStringList{pins.folderName()});
    EXPECT_TRUE(QFileInfo(codex.profilePath()).isDir());
    EXPECT_EQ(AdapterSandbox::modeOf(codex.releasesPath()), 0700u);
    // The archive's own top folder is 0755: the unpacked release stays private all the same.
    EXPECT_EQ(AdapterSandbox::modeOf(codex.managedReleasePath()), 0700u);
}

TEST_F(InstallerPeer, FallsBackToTheCodeHostAndReportsOnlyItsFailure) {
    const CodexRelease pins = release(publish());
    host.setRules({QJsonObject{{"path", vendorPath(pins)}, {"status", 404}}});
    const auto fallback = install(pins);
    ASSERT_TRUE(fallback.value) << fallback.error->toStdString();
    EXPECT_EQ(host.requestedPaths(), (QStringList{vendorPath(pins), codeHostPath(pins)}));
}

TEST_F(InstallerPeer, BothSourcesMissingIsUnavailable) {
    const CodexRelease pins = release(publish());
    host.setRules({QJsonObject{{"path", vendorPath(pins)}, {"status", 404}},
                   QJsonObject{{"path", codeHostPath(pins)}, {"status", 404}}});
    const auto outcome = install(pins);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, AdapterError::downloadUnavailable);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(InstallerPeer, FollowsARedirectToAnotherOfficialHost) {
    const CodexRelease pins = release(publish());
    const QString moved = QStringLiteral("/assets/") + pins.archiveName();
    host.setRules({QJsonObject{{"path", vendorPath(pins)},
                               {"status", 302},
                               {"location", host.origin(QStringLiteral("127.0.0.1")) + moved}}});
    const auto outcome = install(pins);
    ASSERT_TRUE(outcome.value) << outcome.error->toStdString();
    const auto log = host.log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1].second, moved);
    EXPECT_TRUE(log[1].first.startsWith(QStringLiteral("127.0.0.1:")));
}

TEST_F(InstallerPeer, RefusesRedirectsThatLeaveTheOfficialDownloads) {
    const CodexRelease pins = release(publish());
    const QString moved = QStringLiteral("/moved/") + pins.archiveName();
    const QString port = QString::number(host.port());
    const QString targets[] = {
        QStringLiteral("https://127.0.0.2:") + port + moved, // another host
        QStringLiteral("http://localhost:") + port + moved,  // plain http
        QStringLiteral("https://localhost:") + QString::number(host.port() + 1) + moved,
        QStringLiteral("https://user@localhost:") + port + moved, // user information
        QStringLiteral("https://user:secret@localhost:") + port + moved,
    };
    for (const QString& location : targets) {
        host.clearLog();
        host.setRules(
            {QJsonObject{{"path", vendorPath(pins)}, {"status", 302}, {"location", location}},
             QJsonObject{{"path", codeHostPath(pins)}, {"status", 307}, {"location", location}}});
        const auto outcome = install(pins);
        ASSERT_TRUE(outcome.error) << location.toStdString();
        EXPECT_EQ(*outcome.error, AdapterError::downloadUnavailable) << location.toStdString();
        EXPECT_FALSE(host.requestedPaths().contains(moved)) << location.toStdString();
    }
}

TEST_F(InstallerPeer, PackageFaultsFailWithTheirSentenceAndLeaveNothing) {
    struct Case {
        const char* name;
        Package package;
        QString expected;
        bool flip = false;
    };
    const Case cases[] = {
        {"changed byte", {}, AdapterError::archiveMismatch, true},
        {"missing rg", Package::without(QStringLiteral("codex-path/rg")),
         AdapterError::packageIncomplete},
        {"version suffix", Package::printing("codex-cli 0.175.0-beta\n"),
         AdapterError::versionMismatch},
        {"other version", Package::printing("codex-cli 0.174.9"), AdapterError::versionMismatch},
        {"not UTF-8", Package::printing("codex-cli 0.175.0\xff"), AdapterError::versionMismatch},
        {"not an executable", Package::withScriptCLI(), AdapterError::signatureRejected},
    };
    for (const Case& test : cases) {
        const QString digest = publish(test.package);
        if (test.flip)
            flipByte(200);
        const auto outcome = install(release(digest));
        ASSERT_TRUE(outcome.error) << test.name;
        EXPECT_EQ(*outcome.error, test.expected) << test.name;
        EXPECT_TRUE(leftovers().isEmpty())
            << test.name << ": " << leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(InstallerPeer, AnEmptyPinFailsAtOnceWithoutADownload) {
    publish();
    const auto outcome = install(release(QString()));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, AdapterError::archiveMismatch);
    EXPECT_TRUE(host.log().isEmpty()) << host.requestedPaths().join(u' ').toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(InstallerPeer, AStalledOrEndlessDownloadTimesOutOnBothSources) {
    struct Case {
        const char* name;
        QJsonObject rule;
        DownloadLimits limits;
    };
    const Case cases[] = {
        {"no answer", {{"delay_ms", 3000}}, {300, 60'000}},
        {"stalled body", {{"stall_ms", 3000}}, {300, 60'000}},
        {"endless trickle", {{"drip_ms", 20}}, {5'000, 800}},
    };
    for (const Case& test : cases) {
        const CodexRelease pins = release(publish());
        QJsonObject vendor = test.rule;
        vendor.insert(QStringLiteral("path"), vendorPath(pins));
        QJsonObject codeHost = test.rule;
        codeHost.insert(QStringLiteral("path"), codeHostPath(pins));
        host.clearLog();
        host.setRules({vendor, codeHost});
        const auto outcome =
            finish(CodexInstaller(adapter(pins), CodeSignature(), test.limits).install());
        ASSERT_TRUE(outcome.error) << test.name;
        EXPECT_EQ(*outcome.error, QStringLiteral("请求超时。")) << test.name;
        EXPECT_EQ(host.requestedPaths(), (QStringList{vendorPath(pins), codeHostPath(pins)}))
            << test.name;
        EXPECT_TRUE(leftovers().isEmpty()) << test.name;
    }
}

TEST_F(InstallerPeer, CancellingTheFirstDownloadNeverAsksTheSecondSource) {
    // Before the answer and in the middle of the body, with the idle limit close behind: a stop
    // is a stop, never a time-out.
    const std::pair<const char*, QJsonObject> cases[] = {
        {"no answer yet", {{"delay_ms", 3000}}},
        {"body stalled", {{"stall_ms", 3000}}},
    };
    for (const auto& [name, rule] : cases) {
        const CodexRelease pins = release(publish());
        QJsonObject vendor = rule;
        vendor.insert(QStringLiteral("path"), vendorPath(pins));
        host.clearLog();
        host.setRules({vendor});
        CancelToken cancel;
        QTimer::singleShot(300, [cancel] { cancel.cancel(); });
        std::optional<AdapterError> failure;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await CodexInstaller(adapter(pins), CodeSignature(), {600, 60'000})
                    .install(cancel);
            } catch (const AdapterError& error) {
                failure = error;
            }
        }());
        ASSERT_TRUE(failure) << name;
        EXPECT_TRUE(failure->isCancellation()) << name << ": " << failure->what();
        EXPECT_FALSE(host.requestedPaths().contains(codeHostPath(pins))) << name;
        EXPECT_TRUE(leftovers().isEmpty()) << name;
    }
}

TEST_F(InstallerPeer, AValidInstallationInPlaceIsReturnedWithoutARequest) {
    const CodexRelease pins = release(publish());
    ASSERT_TRUE(install(pins).value);
    host.clearLog();
    const auto again = install(pins);
    ASSERT_TRUE(again.value);
    EXPECT_TRUE(host.log().isEmpty());
}

TEST_F(InstallerPeer, TwoInstallsAtOnceBothReturnTheInstallation) {
    const CodexRelease pins = release(publish());
    const CodexAdapter codex = adapter(pins);
    QCoro::Task<Outcome<CodexAdapter::Installation>> first = settled(codex.install());
    QCoro::Task<Outcome<CodexAdapter::Installation>> second = settled(codex.install());
    const auto one = QCoro::waitFor(std::move(first));
    const auto other = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(one.value) << one.error->toStdString();
    ASSERT_TRUE(other.value) << other.error->toStdString();
    EXPECT_EQ(*one.value, *other.value);
    EXPECT_EQ(host.log().size(), 2);
    EXPECT_EQ(leftovers(), QStringList{pins.folderName()});
}

// The real test CLI, packed when the build was configured and pinned by its digest.
TEST_F(InstallerPeer, InstallsTheRealPinnedCLIAndItReportsThePinnedVersion) {
    const QString releaseDir = QStringLiteral(ZT_LOCAL_RELEASE_DIR);
    if (releaseDir.isEmpty())
        GTEST_SKIP() << "this build pins no local CLI release (ZT_LOCAL_CLI_RELEASE)";
    ReleaseHost realHost(releaseDir);
    ASSERT_TRUE(realHost.started()) << realHost.startError().toStdString();
    CodexRelease pins = CodexRelease::pinned();
    pins.vendorSource = QUrl(realHost.origin() + vendorPath(pins));
    pins.codeHostSource = QUrl(realHost.origin() + codeHostPath(pins));
    pins.officialPort = realHost.port();
    const auto outcome = finish(adapter(pins).install());
    ASSERT_TRUE(outcome.value) << outcome.error->toStdString();
    QProcess codex;
    codex.start(outcome.value->path, {QStringLiteral("--version")});
    ASSERT_TRUE(codex.waitForFinished(30000));
    EXPECT_EQ(codex.readAllStandardOutput().trimmed(), pins.versionText().toUtf8());
    EXPECT_EQ(outcome.value->label, QStringLiteral("官方 Codex CLI ") + pins.version);
}
