/*
 * Drives HistoryStore against a temporary folder and checks both what it leaves on disk and what
 * it reports. A test sets an owner, which loads that account's file, then changes the shared list
 * `threads`, marks the change and lets the save run after the delay or forces it with persist().
 * The store reads `threads` through a callback, so the list's content when a save begins is what
 * counts. Results are read back with HistoryFile::decode or raw byte comparison rather than
 * through the store that wrote them. Signals from the store need a running event loop, so tests
 * that count or time them use Qt's waiting helpers.
 */
#include "HistoryFile.h"
#include "HistorySamples.h"
#include "HistoryStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// sha256("abc")
const QString abcFile =
    QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");

// Gives 0 when the path cannot be read, which no expected mode equals, so a missing file fails the
// comparison. The mask drops the file type but keeps the setuid, setgid and sticky bits, so
// matching 0700 also requires those to be clear. stat() follows symbolic links.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// A missing file and an empty one give the same result, so tests about existence use
// QFileInfo::exists() instead.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces an existing file, but the folder must already exist. The file closes on return, so its
// buffered bytes are handed over before the caller goes on.
bool put(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

class HistoryStoreTest : public ::testing::Test {
protected:
    QString support() const { return m_dir.filePath(QStringLiteral("support")); }
    QString historyFolder() const { return support() + QStringLiteral("/ChatHistory"); }
    QString fileOf(const QString& account) const {
        return historyFolder() + QLatin1Char('/') + HistoryStore::fileName(account);
    }
    std::unique_ptr<HistoryStore> makeStore() {
        // The callback captures the fixture, so it sees later assignments to `threads`; a store
        // made here must not outlive the fixture.
        return std::make_unique<HistoryStore>(support(), [this] { return threads; });
    }
    // Writes `list` as `account`'s file, the way an earlier run would have left it.
    void seed(const QString& account, const QList<ChatThread>& list) {
        // Goes around the store, so the file can be put in place before or after a store opens the
        // folder. A failed assertion here leaves just this helper; the calling test continues.
        QDir().mkpath(historyFolder());
        ASSERT_TRUE(put(fileOf(account), HistoryFile::encode(list)));
    }
    // The change is marked first so that there is something to save, persist() skips the delay,
    // and the wait blocks until the write has ended. The `saved` or `saveFailed` signal may still
    // be undelivered when this returns.
    void saveNow() {
        store->markChanged();
        store->persist();
        store->waitForWrites();
    }

    QTemporaryDir m_dir;
    QList<ChatThread> threads;
    // Declared last because makeStore() needs m_dir already built and the callback reads
    // `threads`. Reverse destruction then ends the store, with its outstanding write, while both
    // still exist.
    std::unique_ptr<HistoryStore> store = makeStore();
};

TEST_F(HistoryStoreTest, FileIsNamedByTheDigestOfTheAccountName) {
    EXPECT_EQ(HistoryStore::fileName(QStringLiteral("abc")), abcFile);
    EXPECT_FALSE(store->historyPath().has_value());
    store->setOwner(QStringLiteral("abc"));
    EXPECT_EQ(store->historyPath(), historyFolder() + QLatin1Char('/') + abcFile);
}

TEST_F(HistoryStoreTest, SaveMakesPrivateFoldersAndAPrivateFile) {
    // With no umask the system defaults would be 0777 and 0666; the store must not rely on one.
    const mode_t old = ::umask(0);
    // Neither `a` nor `a/b` exists yet, so the store has to create three levels including its own
    // folder, and the mode of all three is checked below.
    const QString deep = m_dir.filePath(QStringLiteral("a/b"));
    HistoryStore nested(deep, [this] { return threads; });
    nested.setOwner(QStringLiteral("abc"));
    threads = HistorySamples::make(QStringLiteral("x"), 2, 3);
    nested.markChanged();
    nested.persist();
    // The umask belongs to the whole process, so it is put back only after the write has ended;
    // restoring it sooner could mask the modes under test.
    nested.waitForWrites();
    ::umask(old);

    const QString file = deep + QStringLiteral("/ChatHistory/") + abcFile;
    for (const QString& folder :
         {m_dir.filePath(QStringLiteral("a")), deep, deep + QStringLiteral("/ChatHistory")})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(HistoryFile::decode(contents(file)), threads);
}

TEST_F(HistoryStoreTest, ConversationsComeBackInTheNextRun) {
    store->setOwner(QStringLiteral("alice"));
    threads = HistorySamples::make(QStringLiteral("x"), 3, 4);
    saveNow();
    // Ends the first store before the second opens the same folder, as two runs of the program
    // would.
    store.reset();

    const auto next = makeStore();
    const std::optional<HistoryStore::Load> load = next->setOwner(QStringLiteral("alice"));
    ASSERT_TRUE(load.has_value());
    EXPECT_FALSE(load->error.has_value());
    EXPECT_EQ(load->threads, threads);
}

TEST_F(HistoryStoreTest, MissingFileLoadsEmptyWithoutAMessage) {
    // A returned Load means the owner changed, even if there was nothing to read; an absent file
    // counts as an empty history, not as an error.
    const auto load = store->setOwner(QStringLiteral("nobody-yet"));
    ASSERT_TRUE(load.has_value());
    EXPECT_TRUE(load->threads.isEmpty());
    EXPECT_FALSE(load->error.has_value());
}

TEST_F(HistoryStoreTest, UnreadableFileIsMovedAsideBeforeTheNextSave) {
    // Well-formed JSON with a role that the format does not know, beside the cut-off text used as
    // the other case. One row is enough, since row 0 has the user role.
    const QByteArray badRole =
        HistoryFile::encode(HistorySamples::make(QStringLiteral("old"), 1, 1))
            .replace("\"user\"", "\"robot\"");
    for (const QByteArray& damaged : {QByteArray("[{\"id\": 12"), badRole}) {
        // Uses the first eight bytes, as 16 hex digits, to give the two inputs separate accounts
        // and files. They must differ within those bytes: a repeated account would make setOwner()
        // return nothing and fail the assertion below.
        const QString account = QString::fromLatin1(damaged.toHex().left(16));
        QDir().mkpath(historyFolder());
        ASSERT_TRUE(put(fileOf(account), damaged));

        const auto load = store->setOwner(account);
        ASSERT_TRUE(load.has_value());
        EXPECT_EQ(load->error, HistoryError::unreadable());
        EXPECT_EQ(load->error->message, QStringLiteral("无法读取本机的对话记录。"));
        EXPECT_TRUE(load->threads.isEmpty());
        EXPECT_EQ(contents(fileOf(account)), damaged) << "a failed read changes nothing on disk";

        threads = HistorySamples::make(QStringLiteral("new"), 1, 2);
        saveNow();
        saveNow(); // a second save must not move the good file aside as well
        EXPECT_EQ(HistoryFile::decode(contents(fileOf(account))), threads);
        const QStringList aside =
            QDir(historyFolder())
                .entryList({HistoryStore::fileName(account) + QStringLiteral(".unreadable-*")});
        ASSERT_EQ(aside.size(), 1);
        // The suffix is a date, `T`, a time and `Z`, for example 20250101T000000Z. `\z` matches at
        // the very end of the name, so trailing characters are refused.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\.json\\.unreadable-\\d{8}T\\d{6}Z\\z"))
                        .match(aside.first())
                        .hasMatch())
            << aside.first().toStdString();
        EXPECT_EQ(contents(historyFolder() + QLatin1Char('/') + aside.first()), damaged);
    }
}

TEST_F(HistoryStoreTest, OpeningRemovesOnlyTheCopiesThatKilledSavesLeft) {
    // Leftovers are removed when a store opens, and the fixture's store opened before these files
    // existed. It is dropped here and made anew once they are in place.
    store.reset();
    seed(QStringLiteral("abc"), HistorySamples::make(QStringLiteral("x"), 1, 1));
    const QString torn = historyFolder() + QLatin1Char('/') + abcFile + QStringLiteral(".aBcxYz");
    // A leftover of a second account. No owner is set when the new store opens, so the clean-up
    // has to go by the form of the name, not by the current account.
    const QString tornOther = fileOf(QStringLiteral("someone else")) + QStringLiteral(".QawbEc");
    ASSERT_TRUE(put(torn, "[{\"id\":"));
    ASSERT_TRUE(put(tornOther, "[]"));
    // Names and kinds we did not make stay.
    const QString folder = historyFolder() + QLatin1Char('/') + abcFile + QStringLiteral(".dir123");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = m_dir.filePath(QStringLiteral("outside.json"));
    ASSERT_TRUE(put(target, "keep"));
    const QString link = historyFolder() + QLatin1Char('/') + abcFile + QStringLiteral(".link12");
    ASSERT_TRUE(QFile::link(target, link));
    // Near misses of a digest, `.json` and six letters: seven characters, a dash, a digit, a copy
    // set aside earlier, a name that is no digest, and a digest in capitals. For the last one
    // `.json` is turned back to small letters so that just the digest differs.
    const QStringList kept = {
        abcFile + QStringLiteral(".abc1234"),
        abcFile + QStringLiteral(".ab-123"),
        abcFile + QStringLiteral(".aB3xYz"), // Qt's six places hold letters only
        abcFile + QStringLiteral(".unreadable-20250101T000000Z"),
        QStringLiteral("notes.json.aBcxYz"),
        abcFile.toUpper().replace(QStringLiteral(".JSON"), QStringLiteral(".json")) +
            QStringLiteral(".aBcxYz"),
    };
    for (const QString& name : kept)
        ASSERT_TRUE(put(historyFolder() + QLatin1Char('/') + name, "other"));
    // Has the exact form of a leftover but lies one level above the history folder, so it shows
    // that the clean-up stays inside that folder.
    const QString elsewhere = support() + QLatin1Char('/') + abcFile + QStringLiteral(".aBcxYz");
    ASSERT_TRUE(put(elsewhere, "other"));

    store = makeStore();
    // Waits before looking, so the checks do not depend on the clean-up being finished when the
    // constructor returns.
    store->waitForWrites();

    EXPECT_FALSE(QFileInfo::exists(torn));
    EXPECT_FALSE(QFileInfo::exists(tornOther));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "keep");
    for (const QString& name : kept)
        EXPECT_EQ(contents(historyFolder() + QLatin1Char('/') + name), "other")
            << name.toStdString();
    EXPECT_EQ(contents(elsewhere), "other");
    const auto load = store->setOwner(QStringLiteral("abc"));
    ASSERT_TRUE(load.has_value());
    EXPECT_FALSE(load->error.has_value());
    EXPECT_EQ(load->threads.size(), 1);
}

TEST_F(HistoryStoreTest, ReadableFileIsNotMovedAsideAfterAnEarlierFailure) {
    // The file failed to read once, then was repaired before the account came back.
    QDir().mkpath(historyFolder());
    ASSERT_TRUE(put(fileOf(QStringLiteral("bob")), "garbage"));
    store->setOwner(QStringLiteral("bob"));
    // Signing out is needed for a second read: naming the same account again would load nothing,
    // and the dereference below would have no value.
    store->setOwner(std::nullopt);
    const QList<ChatThread> repaired = HistorySamples::make(QStringLiteral("ok"), 1, 1);
    seed(QStringLiteral("bob"), repaired);
    EXPECT_EQ(store->setOwner(QStringLiteral("bob"))->threads, repaired);

    threads = repaired + HistorySamples::make(QStringLiteral("more"), 1, 1);
    saveNow();
    EXPECT_TRUE(QDir(historyFolder()).entryList({QStringLiteral("*.unreadable-*")}).isEmpty());
}

TEST_F(HistoryStoreTest, FolderThatCannotBeMadeReportsTheSaveFailure) {
    // A regular file where the history folder belongs: even root cannot make the folder.
    QDir().mkpath(support());
    ASSERT_TRUE(put(historyFolder(), "not a folder"));
    QSignalSpy failed(store.get(), &HistoryStore::saveFailed);
    store->setOwner(QStringLiteral("carol"));
    threads = HistorySamples::make(QStringLiteral("kept"), 1, 1);
    saveNow();
    // QSignalSpy::wait() succeeds only for a signal that arrives during the wait, so this counts
    // on the failure being delivered by the event loop after saveNow() returns.
    ASSERT_TRUE(failed.wait(2000));
    EXPECT_EQ(failed.first().first().value<HistoryError>().message,
              QStringLiteral("对话仍在窗口中，本机保存失败。"));
    EXPECT_TRUE(store->isDirty());

    // Once the folder can be made, the next change writes the whole list.
    ASSERT_TRUE(QFile::remove(historyFolder()));
    QSignalSpy saved(store.get(), &HistoryStore::saved);
    // No persist() here: the retry goes through the normal delay, which the 3-second wait below
    // has to outlast.
    store->markChanged();
    ASSERT_TRUE(saved.wait(3000));
    EXPECT_EQ(HistoryFile::decode(contents(fileOf(QStringLiteral("carol")))), threads);
}

TEST_F(HistoryStoreTest, FailureIsNotReportedOnceTheOwnerChanged) {
    QDir().mkpath(support());
    ASSERT_TRUE(put(historyFolder(), "not a folder"));
    QSignalSpy failed(store.get(), &HistoryStore::saveFailed);
    store->setOwner(QStringLiteral("dave"));
    threads = HistorySamples::make(QStringLiteral("x"), 1, 1);
    store->markChanged();
    // Changing the owner first tries to write dave's list, and that write fails because a file
    // blocks the folder. By then the message would reach the wrong account.
    store->setOwner(QStringLiteral("erin"));
    // Runs the event loop so that a failure signal still queued would be delivered and counted.
    QTest::qWait(100);
    EXPECT_EQ(failed.count(), 0);
}

// Records when each change is made and when each write reaches the disk, in ms after the clock
// starts. The tests bound a write by the changes around it rather than by fixed times, so a
// loaded machine that runs the timer or the worker late cannot fail them, while a delay that a
// later change restarted still would.
struct WriteClock {
    // Connecting through `context` runs the callback in the thread that owns it, so `writes` is
    // not touched from a worker, and the connection ends with this object. A recorded time is when
    // the signal is delivered, slightly after the write itself.
    explicit WriteClock(HistoryStore& store) : store(store) {
        QObject::connect(&store, &HistoryStore::saved, &context,
                         [this] { writes.append(clock.elapsed()); });
        clock.start();
    }
    // The time is taken before the store is told, so the delay cannot have begun earlier than
    // recorded and the lower bounds in the tests hold.
    void change() {
        changes.append(clock.elapsed());
        store.markChanged();
    }
    // Takes a point on the clock, not a duration: waitUntil(600) called at 200 waits about 400 ms,
    // and a moment already past waits 0. Events are processed meanwhile, so the store's timer can
    // fire.
    void waitUntil(qint64 ms) { QTest::qWait(int(qMax<qint64>(0, ms - clock.elapsed()))); }
    // `count` is the total since the clock was made, so a second write is awaited with 2. Gives
    // false after ten seconds.
    bool waitForWrites(qsizetype count) {
        return QTest::qWaitFor([&] { return writes.size() >= count; }, 10'000);
    }
    HistoryStore& store;
    QObject context;
    QElapsedTimer clock;
    QList<qint64> changes;
    QList<qint64> writes;
};

// A coarse Qt timer may fire up to 5% early.
constexpr qint64 earliestSave = HistoryStore::saveDelayMs * 95 / 100;

TEST_F(HistoryStoreTest, ChangesDuringTheDelayDoNotPostponeTheSave) {
    store->setOwner(QStringLiteral("frank"));
    threads = HistorySamples::make(QStringLiteral("x"), 1, 1);
    WriteClock clock(*store);
    clock.change();
    clock.waitUntil(200);
    clock.change();
    clock.waitUntil(600);
    // If the save has already run, the third change would begin a fresh delay and the bounds below
    // would mean nothing, so the test is skipped rather than failed.
    if (!store->isSavePending())
        GTEST_SKIP() << "the machine was too slow to change the list within the delay";
    threads = HistorySamples::make(QStringLiteral("y"), 1, 1);
    clock.change();
    ASSERT_TRUE(clock.waitForWrites(1));
    EXPECT_GE(clock.writes[0], clock.changes[0] + earliestSave);
    // With changes near 0, 200 and 600 ms, a delay restarted by the third could not end before
    // changes[2] + earliestSave. The accepted window is thus as wide as the gap between the first
    // and third change.
    EXPECT_LT(clock.writes[0], clock.changes[2] + earliestSave)
        << "a later change restarted the delay";
    // Outlasts another full delay, so an extra save queued by the later changes would have shown
    // up in `writes`.
    QTest::qWait(HistoryStore::saveDelayMs + 300);
    EXPECT_EQ(clock.writes.size(), 1) << "the changes made while waiting were written once";
    EXPECT_EQ(HistoryFile::decode(contents(fileOf(QStringLiteral("frank")))), threads)
        << "the write takes the list as it is when it runs";
}

TEST_F(HistoryStoreTest, AChangeAfterTheSaveStartsANewDelay) {
    store->setOwner(QStringLiteral("grace"));
    WriteClock clock(*store);
    clock.change();
    ASSERT_TRUE(clock.waitForWrites(1));
    EXPECT_GE(clock.writes[0], clock.changes[0] + earliestSave);
    clock.change();
    ASSERT_TRUE(clock.waitForWrites(2));
    EXPECT_GE(clock.writes[1], clock.changes[1] + earliestSave);
    QTest::qWait(HistoryStore::saveDelayMs + 300);
    EXPECT_EQ(clock.writes.size(), 2);
}

TEST_F(HistoryStoreTest, ImmediateSaveCancelsThePendingOne) {
    store->setOwner(QStringLiteral("heidi"));
    threads = HistorySamples::make(QStringLiteral("x"), 1, 1);
    WriteClock clock(*store);
    clock.change();
    clock.waitUntil(300);
    EXPECT_TRUE(store->isSavePending());
    store->persist();
    EXPECT_FALSE(store->isSavePending());
    store->waitForWrites();
    EXPECT_EQ(HistoryFile::decode(contents(fileOf(QStringLiteral("heidi")))), threads)
        << "written without waiting for the delay";
    ASSERT_TRUE(clock.waitForWrites(1));
    // The cancelled delay would have run out within this time, so a timer left running would add a
    // second write.
    QTest::qWait(HistoryStore::saveDelayMs + 300);
    EXPECT_EQ(clock.writes.size(), 1);
}

TEST_F(HistoryStoreTest, SaveWithoutAnOwnerWritesNothingAndKeepsTheChange) {
    threads = HistorySamples::make(QStringLiteral("x"), 1, 1);
    saveNow();
    EXPECT_TRUE(store->isDirty());
    // Not even the folder is made while there is no account to name a file after.
    EXPECT_FALSE(QFileInfo::exists(historyFolder()));
}

TEST_F(HistoryStoreTest, SameAccountAgainChangesNothing) {
    store->setOwner(QStringLiteral("ivan"));
    threads = HistorySamples::make(QStringLiteral("x"), 1, 1);
    store->markChanged();
    // An empty result tells the caller to keep its list; a Load here would replace the unsaved
    // change with the older file. The pending save stays pending and is not forced out early.
    EXPECT_FALSE(store->setOwner(QStringLiteral("ivan")).has_value());
    EXPECT_TRUE(store->isDirty());
    EXPECT_TRUE(store->isSavePending());
    EXPECT_FALSE(QFileInfo::exists(fileOf(QStringLiteral("ivan"))));
}

TEST_F(HistoryStoreTest, SwitchingAccountWritesTheOldFileBeforeLoadingTheNew) {
    const QList<ChatThread> bobs = HistorySamples::make(QStringLiteral("bob"), 2, 2);
    seed(QStringLiteral("bob"), bobs);
    store->setOwner(QStringLiteral("alice"));
    threads = HistorySamples::make(QStringLiteral("alice"), 3, 50);
    store->markChanged();

    // The controller clears its list when the owner changes; the store must already have its copy.
    const std::optional<HistoryStore::Load> load = store->setOwner(QStringLiteral("bob"));
    // Read straight after setOwner(), with no wait between, so a write still running would be seen
    // as a missing or different file.
    const QByteArray alicesFile = contents(fileOf(QStringLiteral("alice")));
    ASSERT_TRUE(load.has_value());
    EXPECT_EQ(load->threads, bobs);
    EXPECT_EQ(HistoryFile::decode(alicesFile), threads)
        << "alice's file is complete by the time setOwner returns";
    EXPECT_FALSE(store->isDirty());
}

TEST_F(HistoryStoreTest, SigningOutWritesTheOldFileAndLoadsNothing) {
    store->setOwner(QStringLiteral("judy"));
    threads = HistorySamples::make(QStringLiteral("x"), 1, 3);
    store->markChanged();
    // Signing out counts as a change of owner, so an empty Load comes back, unlike the missing
    // result for the same account.
    const auto load = store->setOwner(std::nullopt);
    ASSERT_TRUE(load.has_value());
    EXPECT_TRUE(load->threads.isEmpty());
    EXPECT_FALSE(load->error.has_value());
    EXPECT_FALSE(store->historyPath().has_value());
    EXPECT_EQ(HistoryFile::decode(contents(fileOf(QStringLiteral("judy")))), threads);
}

TEST_F(HistoryStoreTest, WaitingReturnsOnlyWhenTheQueuedWriteIsOnDisk) {
    // Large enough that the write is still running when persist() returns.
    store->setOwner(QStringLiteral("kim"));
    // 40 conversations of 400 rows with 200 repeated characters make 16,000 rows and 3.2 million
    // characters, besides the tags.
    threads = HistorySamples::make(QStringLiteral("big"), 40, 400, 200);
    store->markChanged();
    store->persist();
    threads.clear(); // the controller may change its list while the write runs
    store->waitForWrites();
    // The list was cleared, so the expected value is built again; make() gives equal lists for
    // equal arguments, ids included.
    EXPECT_EQ(HistoryFile::decode(contents(fileOf(QStringLiteral("kim")))),
              HistorySamples::make(QStringLiteral("big"), 40, 400, 200));
}

TEST_F(HistoryStoreTest, DestroyingTheStoreWaitsForItsWrite) {
    store->setOwner(QStringLiteral("leo"));
    threads = HistorySamples::make(QStringLiteral("big"), 40, 400, 200);
    store->markChanged();
    store->persist();
    // There is no waitForWrites() before this, so the destructor itself has to hold until the file
    // is complete.
    store.reset();
    EXPECT_EQ(HistoryFile::decode(contents(fileOf(QStringLiteral("leo")))), threads);
}

} // namespace
