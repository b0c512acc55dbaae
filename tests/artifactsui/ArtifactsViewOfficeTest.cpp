#include "ArtifactPreviewPane.h"
#include "FilePreview.h"
#include "OfficeTestPlaces.h"
#include "PanelFixture.h"
#include "PdfPages.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// The panel's "预览" of a workbook drawn by the real LibreOffice (kept to the tests' limits).
namespace {

constexpr int officeTimeout = 400000;

class ArtifactsViewOffice : public PanelFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(places.valid());
        office = std::make_unique<OfficePreviews>(places.libreOffice());
        shared = std::make_unique<SharedOfficePreviews>(office.get());
    }

    // Writes the project's workbook with openpyxl: one sheet, a header and one row.
    void writeWorkbook(const QString& month, int amount) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import openpyxl, sys\n"
                                     "wb = openpyxl.Workbook(); ws = wb.active\n"
                                     "ws.append(['月份', '数量']); ws.append([sys.argv[2], "
                                     "int(sys.argv[3])])\n"
                                     "wb.save(sys.argv[1])\n"),
                      live(), month, QString::number(amount)});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }
    QString live() const { return tree.path(QStringLiteral("月报项目/book.xlsx")); }

    // The text of the pages the pane shows, once LibreOffice has drawn them.
    QString drawnText(ArtifactsView& v) {
        ArtifactPreviewPane* pane = v.previewPane();
        EXPECT_EQ(pane->mode(), ArtifactPreviewPane::Mode::file);
        FilePreview* preview = pane->filePreview();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return preview->kind() != FilePreview::Kind::converting; }, officeTimeout));
        EXPECT_EQ(preview->kind(), FilePreview::Kind::pdf);
        QFile file(live());
        file.open(QIODevice::ReadOnly);
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
        return PdfPages::text(places.previews() + u'/' + digest + QStringLiteral(".pdf"));
    }

    OfficeTestPlaces places;
    std::unique_ptr<OfficePreviews> office;
    std::unique_ptr<SharedOfficePreviews> shared;
};

// The workbook is drawn, not read by the helper; after a save in the editor the preview is
// drawn again from the file as it now is.
TEST_F(ArtifactsViewOffice, AWorkbookIsDrawnAndDrawnAgainAfterASave) {
    ArtifactsView& v = open();
    ArtifactLibrary::Item book = item("book.xlsx");
    writeWorkbook(QStringLiteral("一月"), 120);
    store.answerScan(inventory({book}));
    const QString first = drawnText(v);
    EXPECT_TRUE(first.contains(QStringLiteral("一月"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("120"))) << first.toStdString();
    EXPECT_EQ(store.count(Operation::readWorkbook), 0);

    v.sectionButton(Section::edit)->click();
    writeWorkbook(QStringLiteral("二月"), 250);
    const QUuid before = v.previewRevision();
    saveThroughStore(QStringLiteral("book.xlsx"));
    EXPECT_NE(v.previewRevision(), before);
    store.answerScan(inventory({book}));
    v.sectionButton(Section::preview)->click();
    const QString second = drawnText(v);
    EXPECT_TRUE(second.contains(QStringLiteral("二月"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("250"))) << second.toStdString();
}

} // namespace
