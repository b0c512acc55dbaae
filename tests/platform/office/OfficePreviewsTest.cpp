#include "OfficePreviews.h"
#include "OfficeProfile.h"
#include "OfficeStandIn.h"
#include "OfficeTestPlaces.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {

using namespace OfficeStandIn;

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
        previews(QByteArrayLiteral(R"(stat -c %a "$outdir" > "$profile/folder-mode"
printf '%s\0' "$@" > "$profile/arguments"
)") + convert());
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
    QFile arguments(places.profile() + QStringLiteral("/arguments"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    const QByteArray given = arguments.readAll();
    EXPECT_FALSE(given.contains("uoted")) << given.toStdString();
    EXPECT_FALSE(given.contains(QStringLiteral("第二行").toUtf8())) << given.toStdString();
    EXPECT_TRUE(given.split('\0').contains(
        "pdf:writer_pdf_Export:{\"PageRange\":{\"type\":\"string\",\"value\":\"1-20\"}}"))
        << given.toStdString();
    QFile folderMode(places.profile() + QStringLiteral("/folder-mode"));
    ASSERT_TRUE(folderMode.open(QIODevice::ReadOnly));
    EXPECT_EQ(folderMode.readAll().trimmed(), QByteArray("700"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), before);
    EXPECT_TRUE(working().isEmpty()) << working().join(u',').toStdString();
}

// LibreOffice runs with the preview profile, set up before its first run and left to it after.
TEST_F(OfficePreviewsTest, TheProfileHoldsThePreviewSettingsFromTheFirstRun) {
    OfficePreviews& office =
        previews(QByteArrayLiteral(R"(cp "$profile/user/registrymodifications.xcu" "$profile/seen"
printf '<!-- its own -->' >> "$profile/user/registrymodifications.xcu"
)") + convert());
    ASSERT_TRUE(await(office, write(QStringLiteral("a.odt"), "one")).pdf);
    QFile seen(places.profile() + QStringLiteral("/seen"));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(seen.readAll(), OfficeProfile::settings());
    EXPECT_EQ(mode(places.profile()), 0700);

    ASSERT_TRUE(await(office, write(QStringLiteral("b.odt"), "two")).pdf);
    QFile kept(places.profile() + QStringLiteral("/user/registrymodifications.xcu"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().endsWith("<!-- its own --><!-- its own -->"))
        << "what LibreOffice keeps in its profile stays";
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
// PDF, a link in place of the PDF, or a failure status.
TEST_F(OfficePreviewsTest, AFailedRunGivesNoPreview) {
    const QString outside = write(QStringLiteral("outside.pdf"), "%PDF-1.4 not ours");
    const struct {
        const char* name;
        QByteArray action;
    } cases[] = {
        {"no output", "exit 0\n"},
        {"not a PDF",
         "printf 'Error: source file could not be loaded' > \"$outdir/document.pdf\"\n"},
        {"a link", "ln -s '" + QFile::encodeName(outside) + "' \"$outdir/document.pdf\"\n"},
        {"failure status", convert() + "exit 1\n"},
    };
    int content = 0;
    for (const auto& c : cases) {
        OfficePreviews& office = previews(c.action);
        const Answer answer =
            await(office, write(QStringLiteral("book.xls"), QByteArray::number(++content)));
        EXPECT_TRUE(answer.failed) << c.name;
        EXPECT_FALSE(answer.pdf) << c.name;
    }
    EXPECT_EQ(starts(places).size(), 4);
    EXPECT_TRUE(QDir(places.previews()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return working().isEmpty(); }, 5000));
}

// One conversion runs at a time; a preview no longer wanted ends its run, and the next starts.
TEST_F(OfficePreviewsTest, ADroppedPreviewEndsItsRunAndTheNextOneGoes) {
    OfficePreviews& office = previews(
        QByteArrayLiteral("grep -q slow \"$document\" && exec sleep 987654.21\n") + convert());
    const QStringList hanging = {QStringLiteral("sleep"), QStringLiteral("987654.21")};
    auto slow = std::make_unique<Waiter>(office, write(QStringLiteral("slow.ods"), "slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running(hanging) == 1; }));
    Waiter quick(office, write(QStringLiteral("quick.ods"), "quick"));
    QTest::qWait(500);
    EXPECT_FALSE(quick.answer().given()) << "it waits for the run before it";
    EXPECT_EQ(starts(places).size(), 1);

    slow.reset();
    ASSERT_TRUE(quick.wait());
    EXPECT_TRUE(quick.answer().pdf);
    EXPECT_EQ(running(hanging), 0);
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
