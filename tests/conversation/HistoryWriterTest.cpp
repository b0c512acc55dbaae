/*
 * Checks that a history write stopped part-way by a file size limit reports failure and leaves the
 * earlier file readable with its old conversations.
 */
#include "FileSizeLimit.h"
#include "HistoryFile.h"
#include "HistorySamples.h"
#include "HistoryWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

TEST(HistoryWriter, AShortWriteFailsAndKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));
    const QList<ChatThread> old = HistorySamples::make(QStringLiteral("旧"), 1, 2);
    HistoryWriter writer;
    ASSERT_TRUE(writer.write(path, old));
    const QList<ChatThread> larger = HistorySamples::make(QStringLiteral("新"), 2, 20);
    // Smaller than Qt's write buffer, so only the final flush meets the limit.
    ASSERT_GT(HistoryFile::encode(larger).size(), 4096);
    ASSERT_LT(HistoryFile::encode(larger).size(), 16384);
    {
        // The encoded list was just shown to be larger than 4096 bytes, so this write cannot
        // complete. The inner scope ends the limit before the file is read back.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(writer.write(path, larger));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(HistoryFile::decode(file.readAll()), old);
}
