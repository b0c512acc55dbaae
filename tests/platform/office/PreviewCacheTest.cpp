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
// up counts as using it.
TEST_F(PreviewCacheTest, TheLeastRecentlyUsedGoFirst) {
    keep(QStringLiteral("a"), 1000);
    keep(QStringLiteral("b"), 1000);
    keep(QStringLiteral("c"), 1000);
    usedAgo(QStringLiteral("a"), 30);
    usedAgo(QStringLiteral("b"), 20);
    usedAgo(QStringLiteral("c"), 10);
    EXPECT_EQ(cache.find(QStringLiteral("a")), cache.pathFor(QStringLiteral("a")));

    keep(QStringLiteral("d"), 1000);
    EXPECT_EQ(kept(), (QStringList{QStringLiteral("a.pdf"), QStringLiteral("c.pdf"),
                                   QStringLiteral("d.pdf")}));
    EXPECT_FALSE(cache.find(QStringLiteral("b")));

    // One preview larger than the whole limit is still kept, alone.
    keep(QStringLiteral("e"), 5000);
    EXPECT_EQ(kept(), QStringList{QStringLiteral("e.pdf")});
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
