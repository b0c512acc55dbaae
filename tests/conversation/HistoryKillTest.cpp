#include "HistoryFile.h"
#include "HistorySamples.h"
#include "HistoryStore.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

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
        // After the first whole write, kill at a random moment of the endless saving, within two
        // saves: the time to the next whole write says how long a save takes on this build (an
        // instrumented one is many times slower than a plain one).
        ASSERT_TRUE(child.waitForReadyRead(10000));
        child.readAll();
        QElapsedTimer save;
        save.start();
        ASSERT_TRUE(child.waitForReadyRead(10000));
        const auto saveMicroseconds = std::max<qint64>(save.nsecsElapsed() / 1000, 1000);
        QThread::usleep(
            quint64(QRandomGenerator::global()->bounded(qint64(0), 2 * saveMicroseconds)));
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
