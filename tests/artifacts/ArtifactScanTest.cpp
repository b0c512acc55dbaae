/*
 * Runs the project scan through the shared fixture: a test lays out files, scans, and checks the
 * returned inventory, in some cases together with what the history folder holds afterwards. A scan
 * given a reason also records versions of changed content, while one without a reason only lists.
 * Scans within a test build on one another, because the manifest saved by one is what the next
 * compares file contents with, so their order matters. The cases cover the limits of the walk, the
 * choice of entries, the backup budget, failures part-way and the order of the list.
 */
#include "ArtifactTesting.h"

#include <QDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Versions store the reason text as given, so comparing it tells which scan recorded a version.
const QString before = QStringLiteral("任务前");
const QString after = QStringLiteral("任务后");

// A save that renames a new copy over the old file changes the inode even when the bytes are the
// same, so equal inodes show that no save took place. A failed stat marks the test as failed but
// still returns, with the zero the struct was initialised to.
ino_t inodeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_ino;
}

class ArtifactScan : public ArtifactFixture {
protected:
    // A fresh project with `count` empty files directly inside it, named by `pattern`.
    void many(int count, const QString& pattern) {
        // Tests call this repeatedly in a loop, so files of the previous round must go or they
        // would count towards the next limit.
        QDir(project()).removeRecursively();
        tree.folder(QStringLiteral("project"));
        // Numbers are padded to four digits, so 7 becomes 0007 and sorting by name gives the order
        // of creation.
        for (int i = 0; i < count; ++i)
            put(pattern.arg(i, 4, 10, QChar(u'0')), {});
    }
};

TEST_F(ArtifactScan, CountLimitIsCheckedOnTheNextEntry) {
    // Exactly 240 files fill the list without setting the flag. The 241st sets it and is itself
    // left out, so a full list alone does not mean that something is missing.
    const struct {
        int files;
        int listed;
        bool limited;
    } cases[] = {{240, 240, false}, {241, 240, true}};
    for (const auto& c : cases) {
        many(c.files, QStringLiteral("f%1.csv"));
        const auto inventory = scan();
        EXPECT_EQ(inventory.items.size(), c.listed) << c.files;
        EXPECT_EQ(inventory.limited, c.limited) << c.files;
    }
}

// The .bin files are never listed but still use up the walk. With 3,999 of them z-last.csv is
// entry 4,000 and is found; with 4,000 it would be entry 4,001, so the list is empty and the flag
// is set. The name starts with z so that it sorts behind the others.
TEST_F(ArtifactScan, WalkStopsAfterFourThousandEntries) {
    for (const int others : {3'999, 4'000}) {
        many(others, QStringLiteral("e%1.bin"));
        put(QStringLiteral("z-last.csv"));
        const auto inventory = scan();
        EXPECT_EQ(paths(inventory).size(), others == 3'999 ? 1 : 0) << others;
        EXPECT_EQ(inventory.limited, others == 4'000) << others;
    }
}

// Depth counts the file itself: six folders plus seven.csv make seven levels, seven folders plus
// eight.csv make eight.
TEST_F(ArtifactScan, ListsFilesAtDepthSevenButNotEight) {
    put(QStringLiteral("1/2/3/4/5/6/seven.csv"));
    put(QStringLiteral("a/b/c/d/e/f/g/eight.csv"));
    EXPECT_EQ(paths(scan()), QStringList{QStringLiteral("1/2/3/4/5/6/seven.csv")});
}

TEST_F(ArtifactScan, ListsOnlyVisibleRegularFilesOfSupportedTypes) {
    // The extension is matched without regard to case, while the path keeps its spelling.
    put(QStringLiteral("Report.CSV"));
    put(QStringLiteral("notes.md"));
    put(QStringLiteral("报告.xlsx"));
    put(QStringLiteral(".hidden.xlsx"));
    put(QStringLiteral(".git/config.json"));
    put(QStringLiteral("noext"));
    put(QStringLiteral("archive.zip"));
    // Some folder names are skipped at any depth, here node_modules and a nested build. The match
    // is case-sensitive, which is why src/Build is still walked.
    put(QStringLiteral("node_modules/pkg/readme.md"));
    put(QStringLiteral("src/build/out.pdf"));
    put(QStringLiteral("src/Build/kept.pdf"));
    put(QStringLiteral("vendor/a.csv"));
    put(QStringLiteral("ArtifactHistory/x.json"));
    // A folder named like a spreadsheet must not pass as a file.
    tree.folder(QStringLiteral("project/folder.csv"));
    // Links are left out whether they lead to a file, to a folder inside the project or to one
    // outside it. Following linked-dir would list kept.pdf a second time under another path.
    tree.link(QStringLiteral("project/link.xlsx"), project(QStringLiteral("notes.md")));
    tree.link(QStringLiteral("project/linked-dir"), project(QStringLiteral("src")));
    tree.file(QStringLiteral("outside/secret.csv"));
    tree.link(QStringLiteral("project/out"), tree.path(QStringLiteral("outside")));
    // The extension fits, but a pipe is no regular file, and opening one to read could block the
    // scan.
    tree.pipe(QStringLiteral("project/pipe.csv"));
    // A name that is not UTF-8 cannot be made through QString.
    const QByteArray notUtf8 = QFile::encodeName(project()) + "/bad-\xfe.csv";
    ::close(::open(notUtf8.constData(), O_CREAT | O_WRONLY, 0644));

    // Scanning with a reason sends the listed files through the backup as well, so captureFailed
    // below covers reading them too.
    const auto inventory = scan(before);
    // The helper sorts by code unit, hence the upper-case R first and the Chinese name last.
    EXPECT_EQ(paths(inventory),
              QStringList({QStringLiteral("Report.CSV"), QStringLiteral("notes.md"),
                           QStringLiteral("src/Build/kept.pdf"), QStringLiteral("报告.xlsx")}))
        << paths(inventory).join(u' ').toStdString();
    EXPECT_FALSE(inventory.limited);
    EXPECT_FALSE(inventory.captureFailed);
    EXPECT_EQ(find(inventory, QStringLiteral("Report.CSV"))->url,
              QUrl::fromLocalFile(project(QStringLiteral("Report.CSV"))));
}

// The large file stays below the 100 MiB allowed for one file, so it is the budget of the whole
// scan that leaves it without a version. Its name sorts first, and the small file must still get
// its version afterwards.
TEST_F(ArtifactScan, BackupBudgetSkipsALargeFileAndKeepsGoing) {
    tree.sparse(QStringLiteral("project/a-large.csv"), 98 * 1024 * 1024);
    put(QStringLiteral("b-small.csv"), QByteArray(1024 * 1024, 'x'));
    const auto inventory = scan(before);
    EXPECT_TRUE(inventory.limited);
    // Running out of budget is reported as limited; captureFailed is kept for backups that were
    // tried and failed.
    EXPECT_FALSE(inventory.captureFailed);
    ASSERT_EQ(inventory.items.size(), 2);
    EXPECT_TRUE(find(inventory, QStringLiteral("a-large.csv"))->versions.isEmpty());
    EXPECT_EQ(find(inventory, QStringLiteral("b-small.csv"))->versions.size(), 1);

    // Listing alone reads nothing and so is never limited by the budget.
    EXPECT_FALSE(scan().limited);
}

TEST_F(ArtifactScan, RecordsOnlyChangedContentUnderTheReason) {
    put(QStringLiteral("a.csv"), "one");
    // Same bytes and, once lower-cased, the same extension as a.csv, so both paths share one
    // stored file.
    put(QStringLiteral("b.CSV"), "one");
    scan(before);
    const QString index = history(QStringLiteral("index.json"));
    const ino_t written = inodeOf(index);

    auto inventory = scan(after);
    EXPECT_EQ(inodeOf(index), written) << "an unchanged scan rewrote the manifest";
    EXPECT_EQ(find(inventory, QStringLiteral("a.csv"))->versions.size(), 1);
    EXPECT_EQ(QDir(history(QStringLiteral("versions"))).entryList(QDir::Files),
              QStringList{ArtifactWorkspace::hash("one") + QStringLiteral(".csv")});

    put(QStringLiteral("a.csv"), "two");
    inventory = scan(after);
    const auto* a = find(inventory, QStringLiteral("a.csv"));
    ASSERT_EQ(a->versions.size(), 2);
    // Versions are listed newest first.
    EXPECT_EQ(a->versions[0].reason, after);
    EXPECT_EQ(a->versions[0].digest, ArtifactWorkspace::hash("two"));
    EXPECT_EQ(a->versions[1].reason, before);
    // Two quick scans may get the same timestamp, so equality has to be allowed.
    EXPECT_GE(a->versions[0].date, a->versions[1].date);
    EXPECT_NE(a->versions[0].id, a->versions[1].id);
    EXPECT_EQ(find(inventory, QStringLiteral("b.CSV"))->versions.size(), 1);

    // Content is compared with the newest version only. Going back from "two" to "one" is
    // therefore a change and adds a third version, although the bytes are already stored.
    put(QStringLiteral("a.csv"), "one");
    EXPECT_EQ(find(scan(after), QStringLiteral("a.csv"))->versions.size(), 3);
}

TEST_F(ArtifactScan, WithoutReasonNothingIsWritten) {
    put(QStringLiteral("a.csv"));
    const auto inventory = scan();
    ASSERT_EQ(inventory.items.size(), 1);
    EXPECT_TRUE(inventory.items.constFirst().versions.isEmpty());
    // Not even the root folder of the store is created by a scan that only lists.
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("support"))));
}

TEST_F(ArtifactScan, DeletedFileIsListedFromItsVersions) {
    put(QStringLiteral("gone.csv"), "old");
    scan(before);
    tree.remove(QStringLiteral("project/gone.csv"));
    const auto inventory = scan(after);
    const auto* gone = find(inventory, QStringLiteral("gone.csv"));
    ASSERT_NE(gone, nullptr);
    // With no live file there is no URL, and the date is taken from the newest version instead.
    EXPECT_FALSE(gone->url);
    ASSERT_EQ(gone->versions.size(), 1);
    EXPECT_EQ(gone->date, gone->versions.constFirst().date);
}

TEST_F(ArtifactScan, FailedBackupIsFlaggedAndTheScanGoesOn) {
    put(QStringLiteral("a.csv"));
    // A file where the versions folder belongs: no backup can be written.
    tree.file(QStringLiteral("support/ArtifactHistory/") + workspace.id +
              QStringLiteral("/versions"));
    const auto inventory = scan(before);
    EXPECT_TRUE(inventory.captureFailed);
    ASSERT_EQ(inventory.items.size(), 1);
    EXPECT_TRUE(inventory.items.constFirst().versions.isEmpty());
    // No version was recorded, so there was no change to save and no manifest appears.
    EXPECT_FALSE(QFileInfo::exists(history(QStringLiteral("index.json"))));
}

TEST_F(ArtifactScan, ManifestWriteFailureFailsTheScanAndKeepsVersionFiles) {
    put(QStringLiteral("a.csv"), "A");
    // A file-size limit lets the one-byte version through and stops the manifest. Root ignores
    // permissions, so this is how the write is made to fail.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // store can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // One byte of content fits into 16, while a manifest entry holds a digest of 64 characters and
    // cannot.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit applies to the whole process, test output included, so it is lifted again before
    // any expectation is checked. scanFailure turns the expected failure into text, which lets the
    // restoring lines run.
    const QString failure = scanFailure(before);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(failure.startsWith(QStringLiteral("无法写入“"))) << failure.toStdString();
    EXPECT_FALSE(QFileInfo::exists(history(QStringLiteral("index.json"))));
    // The version file is written before the manifest that names it, so it remains when the
    // manifest save fails.
    EXPECT_TRUE(QFileInfo::exists(history(QStringLiteral("versions/")) +
                                  ArtifactWorkspace::hash("A") + QStringLiteral(".csv")));
    // The next scan records the same content again, reusing the file.
    EXPECT_EQ(scan(after).items.constFirst().versions.size(), 1);
}

TEST_F(ArtifactScan, StoppedWalkStillListsWhatTheManifestKnows) {
    put(QStringLiteral("kept.csv"));
    scan(before);
    put(QStringLiteral("new.csv"));
    std::stop_source stop;
    // Stopped before the scan begins, the walk finds nothing. kept.csv comes from the manifest and
    // still gets its URL, because the file exists; new.csv is known only to a walk and is missing.
    stop.request_stop();
    const auto inventory = scan(after, stop.get_token());
    EXPECT_FALSE(inventory.limited);
    ASSERT_EQ(paths(inventory), QStringList{QStringLiteral("kept.csv")});
    EXPECT_EQ(inventory.items.constFirst().url,
              QUrl::fromLocalFile(project(QStringLiteral("kept.csv"))));
}

TEST_F(ArtifactScan, NewestFirstThenNaturalOrder) {
    for (const char* name : {"file10.csv", "file9.csv", "File2.csv", "older.csv", "newer.csv"})
        put(QString::fromLatin1(name));
    // These three share one date, which leaves their order to the names. Digits compare as
    // numbers, so file9 comes before file10.
    for (const char* name : {"file10.csv", "file9.csv", "File2.csv"})
        tree.touch(QStringLiteral("project/") + QString::fromLatin1(name), 1'700'000'000);
    tree.touch(QStringLiteral("project/older.csv"), 1'600'000'000);
    tree.touch(QStringLiteral("project/newer.csv"), 1'800'000'000);

    // Read straight from the items, since the paths helper would sort them again.
    QStringList order;
    for (const auto& item : scan().items)
        order.append(item.path);
    EXPECT_EQ(order, QStringList({QStringLiteral("newer.csv"), QStringLiteral("File2.csv"),
                                  QStringLiteral("file9.csv"), QStringLiteral("file10.csv"),
                                  QStringLiteral("older.csv")}));
}

// The order of the whole application: the mention list sorts the same names the same way.
TEST_F(ArtifactScan, EqualDatesListChineseNamesFirstByPinyinThenLatinOnes) {
    for (const char* name : {"b2.csv", "张三.csv", "B10.csv", "a.csv", "李四.csv"}) {
        put(QString::fromUtf8(name));
        tree.touch(QStringLiteral("project/") + QString::fromUtf8(name), 1'700'000'000);
    }
    QStringList order;
    for (const auto& item : scan().items)
        order.append(item.path);
    // By pinyin Li comes before Zhang, while plain code point order would put 张 (U+5F20) before 李
    // (U+674E). b2 precedes B10 because 2 is less than 10.
    EXPECT_EQ(order, QStringList({"李四.csv", "张三.csv", "a.csv", "b2.csv", "B10.csv"}));
}

TEST_F(ArtifactScan, MissingProjectFolderListsNothing) {
    // The workspace was built while the folder existed. Its later absence gives an empty inventory
    // and no failure.
    QDir(project()).removeRecursively();
    const auto inventory = scan(before);
    EXPECT_TRUE(inventory.items.isEmpty());
    EXPECT_FALSE(inventory.limited);
    EXPECT_FALSE(inventory.captureFailed);
}

} // namespace
