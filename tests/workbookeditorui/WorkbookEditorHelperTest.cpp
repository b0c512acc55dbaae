/*
 * Follows the editor's work through to the workbook on disk: an edit, a save refused after an
 * outside change, and the new sheets made by the chart and pivot forms. The tests act through the
 * widgets and compare the editor's state, the cells in the grid and the version reasons that the
 * store lists. Each step that starts a read or a save is followed by a wait for its end, as the
 * helper answers later.
 */
#include "HelperEditorFixture.h"
#include "ArtifactStore.h"
#include "RecordingFiles.h"
#include "WorkbookBuilderDialog.h"
#include "WorkbookEditor.h"
#include "WorkbookEditorBars.h"
#include "WorkbookEditorState.h"
#include "WorkbookGrid.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The outside change comes after a save that went through. The editor has by then read the
// workbook again, so the second save is refused for that change and not for the editor's own.
TEST_F(WorkbookEditorWithHelper, EditsAreSavedAsVersionsAndStaleSavesAreRefused) {
    open();
    ASSERT_EQ(editor->state().error(), QString());
    ASSERT_TRUE(editor->state().page());
    EXPECT_EQ(editor->state().sheet(), QStringLiteral("sales"));
    EXPECT_EQ(cellText(0, 0), QStringLiteral("地区"));
    EXPECT_EQ(cellText(1, 2), QStringLiteral("100"));

    // Typed with a leading zero, the address is saved under its canonical name.
    WorkbookEditBar* bar = editor->editBar();
    QTest::keyClicks(bar->addressField(), QStringLiteral("c02"));
    QTest::keyClick(bar->addressField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(editor->state().selected(), QStringLiteral("C2"));
    // The page starts at the cell jumped to.
    EXPECT_EQ(editor->state().row(), 2);
    EXPECT_EQ(editor->state().column(), 3);
    EXPECT_EQ(cellText(0, 0), QStringLiteral("100"));
    EXPECT_EQ(bar->kindPicker()->currentText(), QStringLiteral("数字"));
    // Without the selection the digits would be added to the 100 already in the field.
    bar->contentField()->selectAll();
    QTest::keyClicks(bar->contentField(), QStringLiteral("120"));
    QTest::mouseClick(bar->saveButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(editor->state().error(), QString());
    EXPECT_TRUE(
        editor->statusLine()->textLabel()->text().startsWith(QStringLiteral("版本已保留 · ")));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(cellText(0, 0), QStringLiteral("120"));
    EXPECT_EQ(editor->state().selected(), QStringLiteral("C2"));
    EXPECT_EQ(bar->contentField()->text(), QStringLiteral("120"));
    // One save leaves two versions, the workbook as it was before and the edited one.
    EXPECT_EQ(reasons(), QStringList({QStringLiteral("编辑前"), QStringLiteral("编辑单元格")}));

    // Another program changes the workbook; the page read before it may not be saved over it.
    const QString script = QStringLiteral("import openpyxl,sys\n"
                                          "wb=openpyxl.load_workbook(sys.argv[1])\n"
                                          "wb.active['D2']='备注'\nwb.save(sys.argv[1])\n");
    // The script writes D2 while the editor holds C2, so the refusal covers a change anywhere in
    // the workbook, not just in the edited cell. execute() returns after the script has ended, and
    // an exit code of 0 shows that the file was really written.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), script, live()}),
              0);
    bar->contentField()->selectAll();
    QTest::keyClicks(bar->contentField(), QStringLiteral("130"));
    QTest::mouseClick(bar->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(editor->statusLine()->textLabel()->text(),
              QStringLiteral("工作簿已被其他操作改动。请重新载入，再保存您的修改。"));
    // A refused save is not announced, so the count stays at that of the first one.
    EXPECT_EQ(saves, 1);

    // "重新载入" reads it again, the typed text replaced by what is saved.
    QTest::mouseClick(editor->navigationBar()->reloadButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(editor->state().error(), QString());
    // Reloading keeps the page at C2, which makes index (0, 1) the cell D2 that the script wrote.
    EXPECT_EQ(cellText(0, 1), QStringLiteral("备注"));
    EXPECT_EQ(bar->contentField()->text(), QStringLiteral("120"));
}

TEST_F(WorkbookEditorWithHelper, AChartAndAPivotTableAreShownFromA1OfTheirNewSheets) {
    open();
    ASSERT_TRUE(editor->state().page());
    const QString first = editor->state().sheet();

    // Indices count from A1 here: (0, 1) is B1 and (3, 2) is C4, which gives the range B1:C4
    // expected in the form.
    click(0, 1);
    click(3, 2, Qt::ShiftModifier);
    QTest::mouseClick(editor->toolbar()->chartButton(), Qt::LeftButton);
    ASSERT_TRUE(editor->builderDialog());
    EXPECT_EQ(editor->builderDialog()->rangeField()->text(), QStringLiteral("B1:C4"));
    generate(QStringLiteral("B1:C4"));
    ASSERT_EQ(editor->state().error(), QString());
    const QString chart = editor->state().sheet();
    EXPECT_NE(chart, first);
    EXPECT_EQ(editor->statusLine()->textLabel()->text(),
              QStringLiteral("已保存工作表「") + chart + QStringLiteral("」并保留旧版本。"));
    EXPECT_EQ(editor->state().row(), 1);
    EXPECT_EQ(editor->state().column(), 1);
    EXPECT_EQ(editor->toolbar()->sheetPicker()->currentText(), chart);

    // Back to the data, then a pivot table of the amounts by region.
    QComboBox* sheets = editor->toolbar()->sheetPicker();
    const int index = sheets->findText(first);
    sheets->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), the signal for a user's choice, so the test
    // emits it itself.
    emit sheets->activated(index);
    settle();
    ASSERT_EQ(editor->state().sheet(), first);
    click(0, 0);
    click(3, 2, Qt::ShiftModifier);
    QTest::mouseClick(editor->toolbar()->pivotButton(), Qt::LeftButton);
    ASSERT_TRUE(editor->builderDialog());
    EXPECT_EQ(editor->builderDialog()->groupField()->text(), QStringLiteral("A"));
    // The group is filled in from the first column of the range, while the amounts are in the
    // third, so the measure is set by hand. Lower case is accepted here and in the range.
    editor->builderDialog()->measureField()->setText(QStringLiteral("c"));
    generate(QStringLiteral("a1:c4"));
    ASSERT_EQ(editor->state().error(), QString());
    const QString pivot = editor->state().sheet();
    EXPECT_NE(pivot, first);
    EXPECT_NE(pivot, chart);
    EXPECT_EQ(editor->state().row(), 1);
    QStringList shown;
    // Looks through A1:C4 of the new sheet as a whole, so the test does not depend on which of
    // these cells the pivot table uses.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            shown << cellText(r, c);
    EXPECT_TRUE(shown.contains(QStringLiteral("华东"))) << shown.join(u',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("150"))) << shown.join(u',').toStdString();

    const QStringList recorded = reasons();
    EXPECT_TRUE(recorded.contains(QStringLiteral("创建图表"))) << recorded.join(u',').toStdString();
    // value() gives an empty string for an index out of range, so an empty list fails the
    // comparison instead of ending the program.
    EXPECT_EQ(recorded.value(recorded.size() - 1), QStringLiteral("创建数据透视表"));
    EXPECT_EQ(saves, 2);
}

} // namespace
