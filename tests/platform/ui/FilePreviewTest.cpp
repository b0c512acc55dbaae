/*
 * Points one preview widget at files of many kinds in a temporary directory and checks the view it
 * picks, the text or pages it holds and how often it reports a load. Results are read right after
 * setUrl() with no event loop in between, so these kinds must be loaded before that call returns.
 * Several tests reuse the same widget for file after file, which also shows whether state from the
 * previous one is left behind.
 */
#include "FilePreview.h"
#include "PreviewFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPdfDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using Kind = FilePreview::Kind;

// GoogleTest builds a new fixture for each test, so each starts with an empty directory and an
// unused preview. Members are destroyed in reverse order: the preview goes first, while its files
// still exist.
class FilePreviewTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUrl file(const QString& name, const QByteArray& bytes) const {
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions work only in functions
        // returning void.
        EXPECT_TRUE(PreviewFixtures::write(path(name), bytes));
        return QUrl::fromLocalFile(path(name));
    }

    QTemporaryDir m_dir;
    FilePreview m_preview;
};

// Lets a failed comparison print words. A new kind needs a case here: two kinds that both fell
// through to "?" would compare as equal.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::empty:
        return "empty";
    case Kind::text:
        return "text";
    case Kind::image:
        return "image";
    case Kind::pdf:
        return "pdf";
    case Kind::converting:
        return "converting";
    case Kind::facts:
        return "facts";
    }
    return "?";
}

TEST_F(FilePreviewTest, EachKindOfFileGetsItsView) {
    ASSERT_TRUE(PreviewFixtures::markdown(path(QStringLiteral("report.md"))));
    ASSERT_TRUE(PreviewFixtures::png(path(QStringLiteral("chart.png"))));
    ASSERT_TRUE(PreviewFixtures::pdf(path(QStringLiteral("slides.pdf"))));
    ASSERT_TRUE(PreviewFixtures::png(path(QStringLiteral("photo.JPG"))));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.txt")));
    // Opening a pipe for reading blocks until something writes to it, so the preview has to look
    // at the file type before it opens a file. If it went by the .txt extension, this test would
    // hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.txt"))).constData(), 0600), 0);
    // The explicit length 5 for binary.txt keeps the zero byte and what follows it. Built from the
    // literal alone, the array would end after "ab" and be plain text.
    const struct {
        const char* name;
        QByteArray bytes; // empty: made above
        Kind kind;
    } cases[] = {
        {"report.md", {}, Kind::text},
        {"notes.txt", "一行文字\n", Kind::text},
        {"data.csv", "a,b\n1,2\n", Kind::text},
        {"data.tsv", "a\tb\n", Kind::text},
        {"config.json", "{\"a\": 1}\n", Kind::text},
        {"layout.xml", "<?xml version=\"1.0\"?><a/>\n", Kind::text},
        {"run.log", "started\n", Kind::text},
        {"letter.rtf", "{\\rtf1 hello}\n", Kind::text},
        {"chart.png", {}, Kind::image},
        // The content decides how an image decodes, whatever its extension says.
        {"photo.JPG", {}, Kind::image},
        {"slides.pdf", {}, Kind::pdf},
        {"book.xlsx", "PK\x03\x04 not really", Kind::facts},
        {"broken.png", "not an image", Kind::facts},
        {"broken.pdf", "%PDF-1.4 cut short", Kind::facts},
        {"binary.txt", QByteArray("ab\0cd", 5), Kind::facts},
        {"folder.txt", {}, Kind::facts},
        {"pipe.txt", {}, Kind::facts},
        {"missing.md", {}, Kind::facts},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // Writing the empty entries would overwrite the files made above, and would create
        // missing.md, which has to stay absent.
        if (!c.bytes.isEmpty())
            file(name, c.bytes);
        m_preview.setUrl(QUrl::fromLocalFile(path(name)));
        EXPECT_STREQ(kindName(m_preview.kind()), kindName(c.kind)) << c.name;
    }
}

TEST_F(FilePreviewTest, ShowsTheTextAsWritten) {
    ASSERT_TRUE(PreviewFixtures::markdown(path(QStringLiteral("report.md"))));
    m_preview.setUrl(QUrl::fromLocalFile(path(QStringLiteral("report.md"))));
    // Compared with the Markdown source, so its markup must come through unrendered.
    EXPECT_EQ(m_preview.text(), QString::fromUtf8(PreviewFixtures::markdownText()));

    // A byte-order mark names the encoding.
    QByteArray utf16("\xff\xfe", 2);
    const QString words = QStringLiteral("宽字符文本");
    // The bytes FF FE announce little-endian UTF-16, while utf16() gives the machine's own byte
    // order, so the two agree on a little-endian machine. Five characters of one 16-bit unit each
    // add 10 bytes to the 2 of the mark.
    utf16.append(reinterpret_cast<const char*>(words.utf16()), words.size() * 2);
    m_preview.setUrl(file(QStringLiteral("wide.txt"), utf16));
    EXPECT_EQ(m_preview.kind(), Kind::text);
    EXPECT_EQ(m_preview.text(), words);
}

TEST_F(FilePreviewTest, ShowsOnlyTheBeginningOfALargeText) {
    // "文" is three bytes; the limit falls inside one, which must not show as a broken character.
    QByteArray bytes =
        QByteArray(FilePreview::textLimit - 1, 'a') + QByteArray("文") + QByteArray(4096, 'z');
    // Only the first of the three bytes of "文" fits within the limit. That partial character is
    // dropped, so textLimit - 1 letters remain, followed by the notice.
    m_preview.setUrl(file(QStringLiteral("big.log"), bytes));
    ASSERT_EQ(m_preview.kind(), Kind::text);
    const QString text = m_preview.text();
    EXPECT_EQ(text, QString(FilePreview::textLimit - 1, u'a') +
                        QStringLiteral("\n\n……（文件较大，只显示前 1 MB）"))
        << text.right(40).toStdString();

    // Exactly at the limit nothing is cut.
    m_preview.setUrl(file(QStringLiteral("exact.log"), QByteArray(FilePreview::textLimit, 'b')));
    EXPECT_EQ(m_preview.text(), QString(FilePreview::textLimit, u'b'));
}

TEST_F(FilePreviewTest, SettingTheSameFileAgainDoesNotReload) {
    const QUrl notes = file(QStringLiteral("notes.txt"), "first");
    // The spy is attached before the first setUrl(), since that load is already reported when the
    // call returns.
    QSignalSpy loads(&m_preview, &FilePreview::loaded);
    m_preview.setUrl(notes);
    ASSERT_EQ(loads.count(), 1);

    // Were it read again, the preview would show the new content.
    PreviewFixtures::write(notes.toLocalFile(), "second");
    m_preview.setUrl(notes);
    // The file on disk has changed but its URL has not, and the URL alone decides whether to load.
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(m_preview.text(), QStringLiteral("first"));

    // Another file replaces the preview, and coming back reads the file as it now is.
    const QUrl other = file(QStringLiteral("other.txt"), "other");
    m_preview.setUrl(other);
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(m_preview.text(), QStringLiteral("other"));
    m_preview.setUrl(notes);
    // The notes file is no longer the current one, so it is read anew; its earlier text must not
    // be served from memory.
    EXPECT_EQ(loads.count(), 3);
    EXPECT_EQ(m_preview.text(), QStringLiteral("second"));
}

TEST_F(FilePreviewTest, SwitchingKindsLeavesNothingOfTheLastFile) {
    ASSERT_TRUE(PreviewFixtures::pdf(path(QStringLiteral("slides.pdf")), 3));
    m_preview.setUrl(QUrl::fromLocalFile(path(QStringLiteral("slides.pdf"))));
    ASSERT_EQ(m_preview.kind(), Kind::pdf);
    EXPECT_EQ(m_preview.document()->pageCount(), 3);

    m_preview.setUrl(file(QStringLiteral("notes.txt"), "text"));
    EXPECT_EQ(m_preview.kind(), Kind::text);
    // The document object stays reachable in every kind, so it has to be emptied when the preview
    // moves on from a PDF.
    EXPECT_EQ(m_preview.document()->pageCount(), 0);

    // An empty URL clears the preview, including the text of the file shown before.
    m_preview.setUrl(QUrl());
    EXPECT_EQ(m_preview.kind(), Kind::empty);
    EXPECT_TRUE(m_preview.text().isEmpty());
    // A web address is not a file to preview.
    m_preview.setUrl(QUrl(QStringLiteral("https://example.com/a.txt")));
    // Empty and not facts: a missing local file still gets a facts card, but a URL that is not
    // local counts as no file.
    EXPECT_EQ(m_preview.kind(), Kind::empty);
}

} // namespace
