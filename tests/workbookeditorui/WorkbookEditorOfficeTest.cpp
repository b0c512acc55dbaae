#include "HelperEditorFixture.h"
#include "ArtifactStore.h"
#include "FilePreview.h"
#include "OfficeTestPlaces.h"
#include "PdfPages.h"
#include "ProjectArtifactPreview.h"
#include "RecordingFiles.h"
#include "WorkbookBuilderDialog.h"
#include "WorkbookEditor.h"
#include "WorkbookEditorBars.h"
#include "WorkbookEditorState.h"
#include "WorkbookGrid.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The editor over the real store and helper, its preview drawn by the real LibreOffice (kept to
// the tests' limits).
namespace {

constexpr int officeTimeout = 400000;

QString digestOf(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

class WorkbookEditorOffice : public WorkbookEditorWithHelper {
protected:
    void SetUp() override {
        ASSERT_TRUE(places.valid());
        office = std::make_unique<OfficePreviews>(places.libreOffice());
        shared = std::make_unique<SharedOfficePreviews>(office.get());
        ASSERT_NO_FATAL_FAILURE(WorkbookEditorWithHelper::SetUp());
        open();
    }
    // The editor's preview goes before the office service it may still be asking.
    void TearDown() override { window.reset(); }

    OfficeTestPlaces places;
    std::unique_ptr<OfficePreviews> office;
    std::unique_ptr<SharedOfficePreviews> shared;
};

// After "生成" in the chart form, "预览文件" shows the workbook with its chart: LibreOffice draws
// the chart's title and its columns on a page of the preview.
TEST_F(WorkbookEditorOffice, ThePreviewAfterGenerateShowsTheChart) {
    ASSERT_TRUE(editor->state().page());
    QTest::mouseClick(editor->toolbar()->chartButton(), Qt::LeftButton);
    WorkbookBuilderDialog* form = editor->builderDialog();
    ASSERT_TRUE(form);
    form->rangeField()->setText(QStringLiteral("B1:C4"));
    QTest::mouseClick(form->generateButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(editor->state().error(), QString());

    QTest::mouseClick(editor->toolbar()->previewButton(), Qt::LeftButton);
    ProjectArtifactPreview* sheet = editor->previewSheet();
    ASSERT_TRUE(sheet);
    FilePreview* preview = sheet->preview();
    EXPECT_EQ(preview->kind(), FilePreview::Kind::converting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->kind() != FilePreview::Kind::converting; },
                                officeTimeout));
    ASSERT_EQ(preview->kind(), FilePreview::Kind::pdf);

    // The preview shown is the one kept for the saved workbook's content.
    const QString pdf = places.previews() + u'/' + digestOf(live()) + QStringLiteral(".pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    const int pages = preview->document()->pageCount();
    int chartPage = 0;
    for (int page = 1; page <= pages && !chartPage; ++page) {
        if (PdfPages::text(pdf, page).contains(QStringLiteral("数据图表")))
            chartPage = page;
    }
    ASSERT_NE(chartPage, 0) << PdfPages::text(pdf).toStdString();
    const QString labels = PdfPages::text(pdf, chartPage);
    EXPECT_TRUE(labels.contains(QStringLiteral("销量"))) << labels.toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("甲"))) << labels.toStdString();
    // The columns are drawn, in the colour the chart gives its series.
    const QImage drawn = PdfPages::picture(pdf, chartPage);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_GT(PdfPages::pixelsNear(drawn, QColor(0x44, 0x72, 0xc4)), 200);
}

} // namespace
