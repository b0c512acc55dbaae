/*
 * Checks two stores that offer the same asynchronous operations. One forwards to a real library
 * and must pass on its answers and failures; the other holds calls back until the test answers
 * them. With the second, a small coroutine awaits the call and notes the outcome, so a test can
 * look at the state before and after its answer without running an event loop.
 */
#include "ArtifactTesting.h"
#include "FakeArtifactStore.h"

#include <QCoro/QCoroTask>

namespace {

using Operation = FakeArtifactStore::Operation;

// What a caller of the store saw: its answer, or its failure text.
template <typename T> struct Seen {
    // Both members stay empty while the call is pending; the watcher fills one of them when it
    // ends.
    std::optional<T> value;
    std::optional<QString> failure;
};

// The task starts at once and runs to its first suspension, so the call has reached the store when
// this returns. The outcome is written through the pointer later, so the target must still exist
// by then; the tests declare it before the task.
template <typename T> QCoro::Task<> watch(QCoro::Task<T> task, Seen<T>* seen) {
    try {
        seen->value = co_await task;
    } catch (const WorkbookEngine::Failure& failure) {
        seen->failure = failure.message();
    }
}

TEST_F(ArtifactFixture, LibraryStoreAnswersWithTheLibrarysScanVersionsAndFailures) {
    LibraryArtifactStore store(library);
    put(QStringLiteral("out/a.csv"), "one");
    const auto inventory = await(store.scan(workspace, QStringLiteral("成果扫描")));
    ASSERT_EQ(inventory.items.size(), 1);
    EXPECT_EQ(inventory.items[0].path, QStringLiteral("out/a.csv"));
    ASSERT_EQ(inventory.items[0].versions.size(), 1);
    EXPECT_EQ(inventory.items[0].versions[0].reason, QStringLiteral("成果扫描"));
    // The version carries no path of its own, so the file's path is passed along to supply the
    // extension.
    const QUrl url = await(
        store.versionURL(inventory.items[0].versions[0], QStringLiteral("out/a.csv"), workspace));
    EXPECT_EQ(contents(url.toLocalFile()), QByteArray("one"));

    // A failure of the library reaches the caller through the store with its own sentence.
    try {
        // Both arguments name the stored .csv, which is no workbook. Reaching the next line would
        // mean that the failure got lost.
        await(store.compareWorkbooks(url, url));
        ADD_FAILURE() << "a comparison of two text files succeeded";
    } catch (const WorkbookEngine::Failure& failure) {
        EXPECT_FALSE(failure.message().isEmpty());
    }
}

TEST(FakeArtifactStore, CallersContinueOnlyWhenTheTestAnswersInTheOrderItChooses) {
    FakeArtifactStore store;
    Seen<ArtifactLibrary::Inventory> first, second;
    auto a = watch(store.scan({}, QStringLiteral("成果扫描")), &first);
    auto b = watch(store.scan({}, std::nullopt), &second);
    EXPECT_EQ(store.waiting(Operation::scan), 2);
    EXPECT_FALSE(first.value || first.failure || second.value || second.failure);
    // Waiting calls are numbered from 0 in order of arrival, so 1 is the scan made without a
    // reason.
    EXPECT_EQ(store.waitingCall(Operation::scan, 1).reason, std::nullopt);

    ArtifactLibrary::Inventory listed;
    listed.items.append({QStringLiteral("b.xlsx"), std::nullopt, {}, {}});
    // Answers the later call first; the earlier one must stay pending.
    ASSERT_TRUE(store.answer(Operation::scan, listed, 1));
    ASSERT_TRUE(second.value.has_value());
    EXPECT_EQ(second.value->items.size(), 1);
    EXPECT_FALSE(first.value || first.failure);

    // Without an index the oldest waiting call is meant, here the first scan.
    ASSERT_TRUE(store.fail(Operation::scan, QStringLiteral("无法读取。")));
    EXPECT_EQ(first.failure, QStringLiteral("无法读取。"));
    EXPECT_EQ(store.waiting(), 0);
    // With nothing waiting, an answer is refused by returning false.
    EXPECT_FALSE(store.answerScan({}));
    // Counts calls made, so the two that were settled still appear.
    EXPECT_EQ(store.count(Operation::scan), 2);
}

TEST(FakeArtifactStore, ResponderAnswersVersionUrlsAtOnceWhileOtherCallsWait) {
    FakeArtifactStore store;
    store.answerVersionURLsAtOnce();
    Seen<QUrl> url;
    ArtifactLibrary::Version version;
    version.digest = QStringLiteral("abc");
    auto a = watch(store.versionURL(version, QStringLiteral("a.xlsx"), {}), &url);
    // The responder builds the URL from the digest alone, and the value is there as soon as watch
    // returns.
    EXPECT_EQ(url.value, QUrl::fromLocalFile(QStringLiteral("/versions/abc")));

    Seen<WorkbookEngine::Result> compared;
    auto b = watch(store.compareWorkbooks(QUrl(QStringLiteral("file:///x")),
                                          QUrl(QStringLiteral("file:///y"))),
                   &compared);
    // The second argument of the comparison is recorded as after.
    EXPECT_EQ(store.waitingCall(Operation::compareWorkbooks).after,
              QUrl(QStringLiteral("file:///y")));
    WorkbookEngine::Result result;
    result.total = 3;
    store.answer(Operation::compareWorkbooks, result);
    ASSERT_TRUE(compared.value.has_value());
    EXPECT_EQ(compared.value->total, 3);
}

} // namespace
