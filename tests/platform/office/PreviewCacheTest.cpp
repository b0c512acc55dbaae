#include "PreviewCache.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class PreviewCacheTest : public ::testing::Test {
protected:
    QString keep(const QString& digest, qint64 size) {
        QByteArray bytes("%PDF-1.4\n");
        bytes.append(QByteArray(size - bytes.size(), 'x'));
        QBuffer pdf(&bytes);
        pdf.open(QIODevice::ReadOnly);
        const std::optional<QString> kept = cache.store(digest, pdf);
        EXPECT_TRUE(kept) << digest.toStdString();
        return kept.value_or(QString());
    }
    // Marks a kept preview as used `minutes` ago.
    void usedAgo(const QString& digest, int minutes) {
        QFile file(cache.pathFor(digest));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutes),
                                     QFileDevice::FileModificationTime));
    }
    QStringList kept() const {
        return QDir(cache.folder()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    PreviewCache cache{dir.filePath(QStringLiteral("previews")), 3000};
};

// The folder stays within its limit: the previews used least recently go first, and looking one
// up counts as using it. A preview larger than a quarter of the limit is not kept, and drives
// nothing out.
TEST_F(PreviewCacheTest, TheLeastRecentlyUsedGoFirst) {
    for (const char* digest : {"a", "b", "c", "d"})
        keep(QString::fromLatin1(digest), 700);
    usedAgo(QStringLiteral("a"), 40);
    usedAgo(QStringLiteral("b"), 30);
    usedAgo(QStringLiteral("c"), 20);
    usedAgo(QStringLiteral("d"), 10);
    EXPECT_EQ(cache.find(QStringLiteral("a")), cache.pathFor(QStringLiteral("a")));

    keep(QStringLiteral("e"), 700);
    const QStringList afterE = {QStringLiteral("a.pdf"), QStringLiteral("c.pdf"),
                                QStringLiteral("d.pdf"), QStringLiteral("e.pdf")};
    EXPECT_EQ(kept(), afterE);
    EXPECT_FALSE(cache.find(QStringLiteral("b")));

    EXPECT_EQ(cache.largest(), 750);
    QByteArray bytes("%PDF-1.4\n");
    bytes.append(QByteArray(751 - bytes.size(), 'x'));
    QBuffer large(&bytes);
    large.open(QIODevice::ReadOnly);
    EXPECT_FALSE(cache.store(QStringLiteral("f"), large));
    EXPECT_EQ(kept(), afterE);
    EXPECT_TRUE(QDir(cache.folder()).entryList(QDir::Files | QDir::Hidden).size() == 4)
        << "no temporary file is left";
}

// A file that is not a regular file, or an empty one, is no preview.
TEST_F(PreviewCacheTest, OnlyAWholeFileIsAPreview) {
    ASSERT_TRUE(QDir().mkpath(cache.folder()));
    QFile(cache.pathFor(QStringLiteral("empty"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/etc/hostname"), cache.pathFor(QStringLiteral("link"))));
    EXPECT_FALSE(cache.find(QStringLiteral("empty")));
    EXPECT_FALSE(cache.find(QStringLiteral("link")));
    EXPECT_FALSE(cache.find(QStringLiteral("missing")));
}

} // namespace
