#include "OfficePreviews.h"
#include "OfficeProfile.h"
#include "OfficeStandIn.h"
#include "OfficeTestPlaces.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace OfficeStandIn;

QByteArray quotedForShell(const QString& text) {
    QByteArray bytes = QFile::encodeName(text);
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

int mode(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777)
                                                                      : -1;
}

class OfficePreviewsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(places.valid()); }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString file = places.path(name);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return file;
    }

    // Office previews whose LibreOffice is a stand-in doing `action`.
    OfficePreviews& previews(const QByteArray& action,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        made = std::make_unique<OfficePreviews>(
            places.settings(places.script(QStringLiteral("soffice"), script(action)), limit));
        return *made;
    }

    QStringList working() const {
        return QDir(places.path(QStringLiteral("tmp")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    OfficeTestPlaces places;
    std::unique_ptr<OfficePreviews> made;
};

// What LibreOffice drew is kept by the content it was given: the same bytes, under any name in
// any folder, show again without a run; other bytes get a run of their own.
TEST_F(OfficePreviewsTest, TheSameContentIsDrawnOnceAndKeptPrivately) {
    OfficePreviews& office = previews(convert());
    const QString first = write(QStringLiteral("project/报表.xlsx"), "first content");
    const Answer drawn = await(office, first);
    ASSERT_TRUE(drawn.pdf) << "failed: " << drawn.failed;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash("first content", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(*drawn.pdf, places.previews() + u'/' + digest + QStringLiteral(".pdf"));
    EXPECT_EQ(mode(places.previews()), 0700);
    EXPECT_EQ(mode(places.cacheFolder()), 0700);
    EXPECT_EQ(mode(*drawn.pdf), 0600);
    EXPECT_EQ(starts(places).size(), 1);

    // A stored version of the same content, under its digest's name.
    const QString version =
        write(QStringLiteral("versions/") + digest + QStringLiteral(".xlsx"), "first content");
    EXPECT_EQ(await(office, version).pdf, drawn.pdf);
    EXPECT_EQ(starts(places).size(), 1) << "no second LibreOffice run";

    const QString changed = write(QStringLiteral("project/报表.xlsx"), "second content");
    const Answer redrawn = await(office, changed);
    ASSERT_TRUE(redrawn.pdf);
    EXPECT_NE(redrawn.pdf, drawn.pdf);
    EXPECT_EQ(starts(places).size(), 2);
    EXPECT_TRUE(working().isEmpty()) << working().join(u',').toStdString();
}

// LibreOffice is given a copy under a plain name in a private folder, never the user's file or
// its name; nothing is written beside the file, and the private folder goes afterwards.
TEST_F(OfficePreviewsTest, LibreOfficeGetsAPlainCopyInAPrivateFolder) {
    OfficePreviews& office =
        previews(QByteArrayLiteral(R"sh(note folder-mode "$(stat -c %a "$outdir")"
for a in "$@"; do note argument "$a"; done
)sh") + convert());
    const QString folder = places.path(QStringLiteral("project"));
    const QString hostile = QStringLiteral("-r 'q\"uoted' \n第二行 $(touch x).DOCX");
    const QString file = write(QStringLiteral("project/") + hostile, "a document");
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);
    ASSERT_TRUE(await(office, file).pdf);

    const QStringList copied = starts(places);
    ASSERT_EQ(copied.size(), 1);
    const QRegularExpression plain(
        QStringLiteral("^%1/zorvel-preview-[A-Za-z0-9]{6}/document\\.docx$")
            .arg(QRegularExpression::escape(places.path(QStringLiteral("tmp")))));
    EXPECT_TRUE(plain.match(copied[0]).hasMatch()) << copied[0].toStdString();
    const QStringList given = noted(places, QStringLiteral("argument"));
    const QString joined = given.join(u'\n');
    EXPECT_FALSE(joined.contains(QStringLiteral("uoted"))) << joined.toStdString();
    EXPECT_FALSE(joined.contains(QStringLiteral("第二行"))) << joined.toStdString();
    EXPECT_TRUE(given.contains(QStringLiteral(
        "pdf:writer_pdf_Export:{\"PageRange\":{\"type\":\"string\",\"value\":\"1-20\"}}")))
        << joined.toStdString();
    EXPECT_EQ(noted(places, QStringLiteral("folder-mode")), QStringList{QStringLiteral("700")});
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), before);
    EXPECT_TRUE(working().isEmpty()) << working().join(u',').toStdString();
}

// Every run starts from the preview settings and nothing else, whatever an earlier run (driven,
// say, by a hostile document) left in its profile: changed settings, a file of its own, or a
// link in place of the settings file that a later write would follow out of the profile.
TEST_F(OfficePreviewsTest, EveryRunStartsFromThePreviewSettingsAlone) {
    // A link to where nothing is yet: a write that followed it would make the file.
    const QString outside = places.path(QStringLiteral("outside.xcu"));
    OfficePreviews& office =
        previews(QByteArrayLiteral(R"sh(xcu="$profile/user/registrymodifications.xcu"
note settings "$(sha256sum < "$xcu" | cut -c1-64)"
note mode "$(stat -c %a "$profile")"
note left "$(cd "$profile" && find . -mindepth 1 | sort | tr '\n' ' ')"
printf '<!-- changed -->' >> "$xcu"
mkdir -p "$profile/user/uno_packages" && echo extension > "$profile/user/uno_packages/x.oxt"
rm "$xcu"
ln -s ')sh") + QFile::encodeName(outside) +
                 QByteArrayLiteral(R"(' "$xcu"
)") + convert());
    for (const char* name : {"a.odt", "b.odt", "c.odt"})
        ASSERT_TRUE(await(office, write(QString::fromLatin1(name), name)).pdf) << name;

    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(OfficeProfile::settings(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(noted(places, QStringLiteral("settings")), QStringList(3, expected));
    EXPECT_EQ(noted(places, QStringLiteral("mode")), QStringList(3, QStringLiteral("700")));
    EXPECT_EQ(noted(places, QStringLiteral("left")),
              QStringList(3, QStringLiteral("./user ./user/registrymodifications.xcu ")));
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_TRUE(working().isEmpty()) << working().join(u',').toStdString();
}

// A run past the time limit is killed with everything in its sandbox, even a process that left
// its group; the preview fails and nothing is kept.
TEST_F(OfficePreviewsTest, ARunPastTheLimitIsKilledWithAllItStarted) {
    OfficePreviews& office = previews(QByteArrayLiteral(R"(sleep 987654.11 &
setsid sleep 987654.12 &
wait
)"),
                                      std::chrono::milliseconds(1500));
    const QStringList child = {QStringLiteral("sleep"), QStringLiteral("987654.11")};
    const QStringList escaped = {QStringLiteral("sleep"), QStringLiteral("987654.12")};
    Waiter waiter(office, write(QStringLiteral("slow.pptx"), "slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running(child) == 1 && running(escaped) == 1; }));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waiter.wait(10000));
    EXPECT_TRUE(waiter.answer().failed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return running(child) + running(escaped) == 0; }, 5000))
        << running(child) << " " << running(escaped);
    EXPECT_TRUE(QTest::qWaitFor([&] { return working().isEmpty(); }, 5000));
    EXPECT_TRUE(QDir(places.previews()).entryList(QDir::Files).isEmpty());
}

// Whatever way a run fails, the preview fails and nothing is kept: no PDF, a file that is no
// PDF, a link in place of the PDF, a failure status, or a PDF larger than the cache keeps. Each
// failure says why (a run's status with the last lines of its error output), and is written to
// the application's error output once.
TEST_F(OfficePreviewsTest, AFailedRunGivesNoPreviewAndSaysWhy) {
    const QString outside = write(QStringLiteral("outside.pdf"), "%PDF-1.4 not ours");
    const struct {
        const char* name;
        QByteArray action;
        const char* why;
    } cases[] = {
        {"no output", "exit 0\n", "LibreOffice wrote no PDF"},
        {"not a PDF",
         "printf 'Error: source file could not be loaded' > \"$outdir/document.pdf\"\n",
         "not a PDF"},
        {"a link", "ln -s '" + QFile::encodeName(outside) + "' \"$outdir/document.pdf\"\n",
         "LibreOffice wrote no PDF"},
        {"failure status",
         convert() + "for n in 1 2 3 4 5 6 7; do echo \"line $n\" >&2; done\n"
                     "printf 'Error: the filter \\033[31mbroke\\n' >&2; exit 3\n",
         "LibreOffice exited with status 3: line 4 | line 5 | line 6 | line 7 | Error: the "
         "filter ?[31mbroke"},
        {"killed", "kill -9 $$\n", "LibreOffice exited with status 137"},
    };
    int content = 0;
    for (const auto& c : cases) {
        OfficePreviews& office = previews(c.action);
        const Warnings warnings;
        const Answer answer =
            await(office, write(QStringLiteral("book.xls"), QByteArray::number(++content)));
        EXPECT_TRUE(answer.failed) << c.name;
        EXPECT_FALSE(answer.pdf) << c.name;
        EXPECT_TRUE(answer.failure.contains(QString::fromUtf8(c.why)))
            << c.name << ": " << answer.failure.toStdString();
        EXPECT_EQ(warnings.lines(),
                  QStringList{QStringLiteral("office preview failed: ") + answer.failure})
            << c.name;
    }
    EXPECT_EQ(starts(places).size(), 5);
    EXPECT_TRUE(QDir(places.previews()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return working().isEmpty(); }, 5000));
}

// A PDF larger than a quarter of the cache is not kept: the preview fails (and shows the file's
// facts) and what was kept before stays. Its size is judged before a byte is copied.
TEST_F(OfficePreviewsTest, APdfTooLargeToKeepIsNotKeptAndDrivesNothingOut) {
    OfficePreviews::Settings settings = places.settings(
        places.script(QStringLiteral("soffice"),
                      script("grep -q large \"$document\" || { " + convert() +
                             "exit 0; }\n{ printf '%%PDF-1.4\\n'; head -c 1100000 /dev/zero; } > "
                             "\"$outdir/document.pdf\"\n")));
    settings.cacheLimit = 4 * 1024 * 1024;
    OfficePreviews office(settings);
    const Answer small = await(office, write(QStringLiteral("small.docx"), "small"));
    ASSERT_TRUE(small.pdf) << small.failure.toStdString();
    const Answer large = await(office, write(QStringLiteral("large.docx"), "large"));
    EXPECT_TRUE(large.failed);
    EXPECT_TRUE(large.failure.contains(QStringLiteral("larger than 1048576 bytes")))
        << large.failure.toStdString();
    EXPECT_EQ(QDir(places.previews()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(*small.pdf).fileName()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return working().isEmpty(); }, 5000));
}

// One conversion runs at a time; a preview no longer wanted ends its run at once (far inside the
// run's own limit), and the next starts.
TEST_F(OfficePreviewsTest, ADroppedPreviewEndsItsRunAndTheNextOneGoes) {
    OfficePreviews& office = previews(
        QByteArrayLiteral("grep -q slow \"$document\" && exec sleep 987654.21\n") + convert(),
        std::chrono::minutes(5));
    const QStringList hanging = {QStringLiteral("sleep"), QStringLiteral("987654.21")};
    auto slow = std::make_unique<Waiter>(office, write(QStringLiteral("slow.ods"), "slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running(hanging) == 1; }));
    Waiter quick(office, write(QStringLiteral("quick.ods"), "quick"));
    QTest::qWait(500);
    EXPECT_FALSE(quick.answer().given()) << "it waits for the run before it";
    EXPECT_EQ(starts(places).size(), 1);

    slow.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return running(hanging) == 0; }, 10000));
    ASSERT_TRUE(quick.wait());
    EXPECT_TRUE(quick.answer().pdf) << quick.answer().failure.toStdString();
    EXPECT_EQ(starts(places).size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return working().isEmpty(); }, 5000));
}

// Where bubblewrap cannot start a sandbox, LibreOffice never runs and office files are no longer
// drawn.
TEST_F(OfficePreviewsTest, WithoutASandboxNothingRuns) {
    OfficePreviews::Settings settings =
        places.settings(places.script(QStringLiteral("soffice"), script(convert())));
    settings.bubblewrap = places.script(QStringLiteral("bwrap"),
                                        "echo 'bwrap: No permissions to create new namespace' >&2\n"
                                        "exit 1\n");
    OfficePreviews office(settings);
    const QString book = write(QStringLiteral("book.xlsx"), "content");
    EXPECT_TRUE(office.draws(book));
    EXPECT_TRUE(await(office, book).failed);
    EXPECT_TRUE(starts(places).isEmpty());
    EXPECT_FALSE(office.draws(book));
    EXPECT_TRUE(QTest::qWaitFor([&] { return working().isEmpty(); }, 5000));
}

// Which files are drawn: office files by their extension, in any case, when LibreOffice is at one
// of the configured places.
TEST_F(OfficePreviewsTest, OfficeFilesAreDrawnWhenLibreOfficeIsThere) {
    OfficePreviews::Settings settings =
        places.settings(places.script(QStringLiteral("soffice"), script(convert())));
    settings.programs.prepend(places.path(QStringLiteral("no-such-office")));
    const OfficePreviews found(settings);
    EXPECT_EQ(found.program(), places.path(QStringLiteral("soffice")));
    const struct {
        const char* name;
        bool drawn;
    } cases[] = {
        {"a.xlsx", true}, {"a.XLSM", true}, {"a.xls", true}, {"a.ods", true},
        {"a.docx", true}, {"a.doc", true},  {"a.odt", true}, {"a.rtf", true},
        {"a.pptx", true}, {"a.ppt", true},  {"a.odp", true}, {"a.csv", false},
        {"a.md", false},  {"a.pdf", false}, {"xlsx", false}, {"a.xlsx.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found.draws(QString::fromUtf8(c.name)), c.drawn) << c.name;

    settings.programs = {places.path(QStringLiteral("no-such-office")),
                         places.path(QStringLiteral("tmp"))};
    const OfficePreviews missing(settings);
    EXPECT_TRUE(missing.program().isEmpty());
    EXPECT_FALSE(missing.draws(QStringLiteral("a.xlsx")));
}

// The sandbox shows LibreOffice the system and nothing of the user's: not the home folder or a
// file in it, not a socket in the session's runtime folder, not a session bus listening there
// (as a desktop's does), nor the one this session runs on, and no /run at all.
TEST_F(OfficePreviewsTest, TheSandboxShowsNothingOfTheUsers) {
    const QString home = QDir::homePath();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty()) << "run inside scripts/test-session";
    QTemporaryFile secret(home + QStringLiteral("/zt-secret-XXXXXX"));
    ASSERT_TRUE(secret.open());
    secret.write("the user's secret");
    secret.flush();

    QLocalServer listening;
    QLocalServer::removeServer(runtime + QStringLiteral("/zt-probe-socket"));
    ASSERT_TRUE(listening.listen(runtime + QStringLiteral("/zt-probe-socket")));
    const QString busPath = runtime + QStringLiteral("/zt-probe-bus");
    QFile::remove(busPath);
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address"),
               QStringLiteral("--address=unix:path=") + busPath});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000));
    const QByteArray busAddress = bus.readLine().trimmed();
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");

    // Each probe is first tried from here, where it must work, then by the stand-in.
    const QByteArray probes =
        "probe home test -e " + quotedForShell(home) + "\nprobe secret cat " +
        quotedForShell(secret.fileName()) +
        "\nprobe socket /usr/bin/python3 -c 'import socket,sys; "
        "socket.socket(socket.AF_UNIX).connect(sys.argv[1])' " +
        quotedForShell(listening.fullServerName()) + "\nprobe bus dbus-send --bus=" + busAddress +
        " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetId\n" +
        (sessionBus.isEmpty() ? QByteArray()
                              : "probe session-bus dbus-send --bus='" + sessionBus +
                                    "' --print-reply "
                                    "--dest=org.freedesktop.DBus "
                                    "/org/freedesktop/DBus "
                                    "org.freedesktop.DBus.GetId\n") +
        "probe run test -n \"$(ls -A /run 2>/dev/null)\"\n";
    const QByteArray probe = "probe() { what=$1; shift; if \"$@\" >/dev/null 2>&1; then note "
                             "reached \"$what\"; else note hidden \"$what\"; fi; }\n";
    QProcess here;
    here.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QString::fromUtf8("note() { echo \"$@\"; }\n" + probe + probes)});
    ASSERT_TRUE(here.waitForFinished(30000));
    const QByteArray outside = here.readAllStandardOutput();
    EXPECT_TRUE(outside.contains("reached home") && outside.contains("reached secret") &&
                outside.contains("reached socket") && outside.contains("reached bus"))
        << "each probe reaches its target from outside: " << outside.toStdString();

    OfficePreviews& office = previews(probe + probes + convert());
    const Answer drawn = await(office, write(QStringLiteral("hostile.docx"), "hostile"));
    ASSERT_TRUE(drawn.pdf) << drawn.failure.toStdString();
    EXPECT_EQ(noted(places, QStringLiteral("reached")), QStringList());
    QStringList expected = {QStringLiteral("home"), QStringLiteral("secret"),
                            QStringLiteral("socket"), QStringLiteral("bus")};
    if (!sessionBus.isEmpty())
        expected << QStringLiteral("session-bus");
    expected << QStringLiteral("run");
    EXPECT_EQ(noted(places, QStringLiteral("hidden")), expected);
    bus.kill();
    bus.waitForFinished();
}

// The cache folders are the application's own: made 0700 also when they were there before with a
// looser mode, and never reached through a link, whose target is left alone.
TEST_F(OfficePreviewsTest, TheCacheFoldersArePrivateAndNeverALink) {
    OfficePreviews& office = previews(convert());
    ASSERT_TRUE(QDir().mkpath(places.previews()));
    for (const QString& folder : {places.cacheFolder(), places.previews()})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    const Answer drawn = await(office, write(QStringLiteral("a.docx"), "a"));
    ASSERT_TRUE(drawn.pdf) << drawn.failure.toStdString();
    EXPECT_EQ(mode(places.cacheFolder()), 0700);
    EXPECT_EQ(mode(places.previews()), 0700);

    const QString elsewhere = places.path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/previews")));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
    ASSERT_TRUE(QDir(places.cacheFolder()).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, places.cacheFolder()));
    const Answer linked = await(office, write(QStringLiteral("b.docx"), "b"));
    EXPECT_TRUE(linked.failed);
    EXPECT_EQ(mode(elsewhere), 0755);
    EXPECT_TRUE(QDir(elsewhere + QStringLiteral("/previews")).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return working().isEmpty(); }, 5000));
}

// What runs of an earlier process left behind (a private copy, the cache's temporary file) is
// removed when the service starts, once older than a run may last; younger ones may belong to a
// run going on elsewhere, and nothing else is touched.
TEST_F(OfficePreviewsTest, WhatEarlierRunsLeftIsRemovedOnceOlderThanARun) {
    const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
    const auto age = [&](const QString& path) {
        const struct timespec times[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
    };
    const QString digest(64, u'a');
    const QStringList leftovers = {
        write(QStringLiteral("tmp/zorvel-preview-Old123/document.docx"), "copy"),
        write(QStringLiteral("cache/previews/") + digest + QStringLiteral(".pdf.Ab12Cd"), "%PDF"),
    };
    const QStringList kept = {
        write(QStringLiteral("tmp/zorvel-preview-New123/document.docx"), "copy"),
        write(QStringLiteral("tmp/other-Old123/file"), "not ours"),
        write(QStringLiteral("cache/previews/") + digest + QStringLiteral(".pdf"), "%PDF kept"),
        write(QStringLiteral("cache/previews/") + digest + QStringLiteral(".pdf.Xy34Zw"), "%PDF"),
    };
    for (const QString& path : {leftovers[0], leftovers[1], kept[1], kept[2]})
        age(path);
    for (const QString& path : {leftovers[0], kept[1]})
        age(QFileInfo(path).path());

    OfficePreviews office(
        places.settings(places.path(QStringLiteral("no-such-office")), std::chrono::seconds(60)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !QFileInfo::exists(QFileInfo(leftovers[0]).path()) &&
                   !QFileInfo::exists(leftovers[1]);
        },
        10000));
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// Quitting while a large file is still being copied for its preview leaves no copy behind: the
// copy is removed once its worker is done.
TEST_F(OfficePreviewsTest, QuittingWhileAFileIsCopiedLeavesNoCopy) {
    const QString large = places.path(QStringLiteral("large.xlsx"));
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(90LL * 1024 * 1024));
    file.close();
    auto office = std::make_unique<OfficePreviews>(places.settings(
        places.script(QStringLiteral("soffice"), script(convert())), std::chrono::seconds(60)));
    QObject owner;
    office->preview(large, &owner);
    office.reset();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(working().isEmpty()) << working().join(u',').toStdString();
}

} // namespace

namespace {

// LibreOffice is looked for at the system's two names for it; a test build may put one of its own
// build tree before them for the real-process walks, and nothing else. The cache is the user's.
TEST(OfficePreviewsSettings, LibreOfficeIsTheSystemsOwnAndTheCacheTheUsers) {
    const QStringList shipped = {QStringLiteral("/usr/bin/soffice"),
                                 QStringLiteral("/usr/bin/libreoffice")};
    const QString walk = QStringLiteral(ZT_WALK_PLACES_DIR);
    const OfficePreviews::Settings settings = OfficePreviews::Settings::standard();
    EXPECT_EQ(settings.programs,
              walk.isEmpty() ? shipped : QStringList{walk + QStringLiteral("/soffice")} + shipped);
    EXPECT_EQ(settings.bubblewrap, QStringLiteral("/usr/bin/bwrap"));
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    EXPECT_EQ(settings.cacheFolder,
              (cache.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : cache) +
                  QStringLiteral("/zorvel-tamsel"));
    EXPECT_EQ(settings.timeLimit, std::chrono::seconds(60));
    EXPECT_EQ(settings.pages, 20);
    EXPECT_EQ(settings.cacheLimit, 200LL * 1024 * 1024);
}

} // namespace
