#include "FilePreview.h"
#include "OfficeStandIn.h"
#include "OfficeTestPlaces.h"
#include "PreviewFixtures.h"
#include "QtPrinters.h"
#include "ShownDate.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPdfDocument>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Kind = FilePreview::Kind;
using namespace OfficeStandIn;

// The preview of office files through a stand-in LibreOffice in the real sandbox.
class OfficeFilePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(places.valid());
        ASSERT_TRUE(PreviewFixtures::pdf(places.path(QStringLiteral("three.pdf")), 3));
        ASSERT_TRUE(PreviewFixtures::pdf(places.path(QStringLiteral("one.pdf")), 1));
    }

    // Office previews made the application's own, with a stand-in doing `action`.
    void useStandIn(const QByteArray& action,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        shared.reset();
        office = std::make_unique<OfficePreviews>(
            places.settings(places.script(QStringLiteral("soffice"), script(action)), limit));
        shared = std::make_unique<SharedOfficePreviews>(office.get());
    }

    QUrl write(const QString& name, const QByteArray& bytes) {
        EXPECT_TRUE(PreviewFixtures::write(places.path(name), bytes));
        return QUrl::fromLocalFile(places.path(name));
    }

    bool waitForLoad(QSignalSpy& loads, int count = 1) {
        return QTest::qWaitFor([&] { return loads.count() >= count; }, 30000);
    }

    OfficeTestPlaces places;
    std::unique_ptr<OfficePreviews> office;
    std::unique_ptr<SharedOfficePreviews> shared;
};

// While LibreOffice draws the file the preview turns a spinner and says nothing; then it shows
// the pages, fitted to its width.
TEST_F(OfficeFilePreviewTest, AnOfficeFileShowsASpinnerThenItsPages) {
    useStandIn("sleep 0.5\n" + copy(places.path(QStringLiteral("three.pdf"))));
    FilePreview preview;
    preview.resize(600, 400);
    preview.show();
    QSignalSpy loads(&preview, &FilePreview::loaded);
    preview.setUrl(write(QStringLiteral("季度.xlsx"), "workbook"));
    EXPECT_EQ(preview.kind(), Kind::converting);
    EXPECT_EQ(loads.count(), 0);
    for (const QLabel* label : preview.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisible() && !label->text().isEmpty()) << label->text().toStdString();
    }

    ASSERT_TRUE(waitForLoad(loads));
    EXPECT_EQ(loads.count(), 1);
    ASSERT_EQ(preview.kind(), Kind::pdf);
    EXPECT_EQ(preview.document()->pageCount(), 3);
}

// When LibreOffice fails, the facts card shows as for any other file.
TEST_F(OfficeFilePreviewTest, AFailedConversionShowsTheFacts) {
    useStandIn("exit 1\n");
    FilePreview preview;
    QSignalSpy loads(&preview, &FilePreview::loaded);
    preview.setUrl(write(QStringLiteral("报告.docx"), "document"));
    ASSERT_TRUE(waitForLoad(loads));
    EXPECT_EQ(preview.kind(), Kind::facts);
    EXPECT_EQ(preview.factsName(), QStringLiteral("报告.docx"));
}

// Another file chosen while the first is being drawn: the first run ends at once, and only the
// newer file is ever shown.
TEST_F(OfficeFilePreviewTest, SwitchingFilesEndsTheRunningConversion) {
    // The run's own limit is far beyond the wait below: only the switch can end it in time.
    useStandIn("grep -q slow \"$document\" && exec sleep 987654.31\n" +
                   copy(places.path(QStringLiteral("one.pdf"))),
               std::chrono::minutes(5));
    const QStringList hanging = {QStringLiteral("sleep"), QStringLiteral("987654.31")};
    FilePreview preview;
    QSignalSpy loads(&preview, &FilePreview::loaded);
    preview.setUrl(write(QStringLiteral("first.pptx"), "slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running(hanging) == 1; }));

    preview.setUrl(write(QStringLiteral("second.pptx"), "quick"));
    EXPECT_EQ(preview.kind(), Kind::converting);
    EXPECT_TRUE(QTest::qWaitFor([&] { return running(hanging) == 0; }, 10000));
    ASSERT_TRUE(waitForLoad(loads));
    EXPECT_EQ(preview.kind(), Kind::pdf);
    EXPECT_EQ(preview.url(), QUrl::fromLocalFile(places.path(QStringLiteral("second.pptx"))));
    QTest::qWait(200);
    EXPECT_EQ(loads.count(), 1);
}

// Closing the preview ends its run.
TEST_F(OfficeFilePreviewTest, ClosingThePreviewEndsTheConversion) {
    useStandIn("exec sleep 987654.32\n");
    const QStringList hanging = {QStringLiteral("sleep"), QStringLiteral("987654.32")};
    auto preview = std::make_unique<FilePreview>();
    preview->setUrl(write(QStringLiteral("book.ods"), "slow"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running(hanging) == 1; }));
    preview.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return running(hanging) == 0; }, 5000));
}

// A second preview of the same content, even under another name, opens what was kept without
// running LibreOffice.
TEST_F(OfficeFilePreviewTest, TheSameContentShowsAgainWithoutARun) {
    useStandIn(copy(places.path(QStringLiteral("three.pdf"))));
    FilePreview first;
    QSignalSpy firstLoads(&first, &FilePreview::loaded);
    first.setUrl(write(QStringLiteral("book.xlsx"), "same bytes"));
    ASSERT_TRUE(waitForLoad(firstLoads));
    ASSERT_EQ(first.kind(), Kind::pdf);

    // A stand-in that would never end: any run would keep the preview from showing.
    useStandIn("exec sleep 987654.33\n");
    FilePreview second;
    QSignalSpy secondLoads(&second, &FilePreview::loaded);
    second.setUrl(write(QStringLiteral("0123abcd.xlsx"), "same bytes"));
    ASSERT_TRUE(waitForLoad(secondLoads));
    EXPECT_EQ(second.kind(), Kind::pdf);
    EXPECT_EQ(second.document()->pageCount(), 3);
    EXPECT_EQ(starts(places).size(), 1);
}

// Without LibreOffice at the configured places, an office file shows its facts at once, and a
// stored version's card names the artifact's own file and the version's date.
TEST_F(OfficeFilePreviewTest, WithoutLibreOfficeAStoredVersionShowsItsOwnNameAndDate) {
    office = std::make_unique<OfficePreviews>(
        places.settings(places.path(QStringLiteral("no-such-office"))));
    shared = std::make_unique<SharedOfficePreviews>(office.get());
    const QString digest =
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    const QUrl stored = write(digest + QStringLiteral(".xlsx"), "PK\x03\x04 stored");
    FilePreview preview;
    QSignalSpy loads(&preview, &FilePreview::loaded);
    const QDateTime kept(QDate(2026, 3, 1), QTime(9, 5, 7));
    preview.setUrl(stored, FilePreview::Label{QStringLiteral("销售月报.xlsx"), kept});
    EXPECT_EQ(loads.count(), 1);
    ASSERT_EQ(preview.kind(), Kind::facts);
    EXPECT_EQ(preview.factsName(), QStringLiteral("销售月报.xlsx"));
    EXPECT_TRUE(
        preview.factsDetails().contains(QStringLiteral("版本时间：") + ShownDate::text(kept)))
        << preview.factsDetails().toStdString();
    EXPECT_FALSE(preview.factsDetails().contains(digest));
    EXPECT_FALSE(preview.factsDetails().contains(QStringLiteral("修改时间")));

    // The same stored file as another version (the same content kept twice) names that one.
    const QDateTime later(QDate(2026, 3, 2), QTime(18, 0, 0));
    preview.setUrl(stored, FilePreview::Label{QStringLiteral("销售月报.xlsx"), later});
    EXPECT_EQ(loads.count(), 2);
    EXPECT_TRUE(
        preview.factsDetails().contains(QStringLiteral("版本时间：") + ShownDate::text(later)))
        << preview.factsDetails().toStdString();

    // The live file keeps its own name and modification time.
    preview.setUrl(stored);
    EXPECT_EQ(preview.factsName(), digest + QStringLiteral(".xlsx"));
    EXPECT_TRUE(preview.factsDetails().contains(QStringLiteral("修改时间")));
}

} // namespace
