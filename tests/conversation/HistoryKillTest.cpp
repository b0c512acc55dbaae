#include "HistoryFile.h"
#include "HistorySamples.h"
#include "HistoryStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

namespace {

TEST(HistoryStoreKill, ProcessKilledDuringASaveLeavesAWholeFile) {
    const QList<ChatThread> versions[] = {HistorySamples::make(QStringLiteral("A"), 60, 40),
                                          HistorySamples::make(QStringLiteral("B"), 60, 41)};
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/ChatHistory/") +
                         HistoryStore::fileName(QStringLiteral("kill-test"));
    int seen[2] = {0, 0};
    for (int round = 0; round < 25; ++round) {
        QProcess child;
        child.start(QStringLiteral(ZT_HISTORY_KILL_CHILD), {dir.path()});
        ASSERT_TRUE(child.waitForStarted(5000));
        // After the first whole write, kill at a random moment of the endless saving.
        ASSERT_TRUE(child.waitForReadyRead(10000));
        QThread::usleep(QRandomGenerator::global()->bounded(1000, 40000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(5000));

        QFile left(file);
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        const std::optional<QList<ChatThread>> threads = HistoryFile::decode(left.readAll());
        ASSERT_TRUE(threads.has_value()) << "round " << round << ": the file is not whole";
        const int which = *threads == versions[0] ? 0 : *threads == versions[1] ? 1 : -1;
        ASSERT_NE(which, -1) << "round " << round << ": neither the old nor the new list";
        ++seen[which];
    }
    // Both versions turning up shows that the kills landed at different points of the saving.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

} // namespace
