/*
 * Checks the editor's widgets, and the panel around them, against a store that answers only when
 * the test tells it to, so that the time between a request and its answer can be examined at
 * leisure. A test opens the editor, answers the first read, acts through clicks, keys or the
 * state, and inspects the request left waiting in the store. answerRead() expects exactly one
 * waiting read, so a read has to be answered before a step that causes another. The last two tests
 * place the editor in the real panel, which learns of a save through the store even when the
 * editor is gone.
 */
#include "EditorFixture.h"

#include "ArtifactEmptyState.h"
#include "ArtifactPreviewPane.h"
#include "ArtifactHistoryView.h"
#include "ArtifactsView.h"
#include "BusySpinner.h"
#include "ProjectArtifactPreview.h"
#include "WorkbookBuilderDialog.h"
#include "WorkbookEditorBars.h"
#include "WorkbookGrid.h"
#include "WorkbookGridModel.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using Builder = WorkbookBuilderForm::Builder;

// Adds what the widget tests share: clicks on cells, a count of highlighted cells, label colours
// and a real panel built on the fixture's store.
class WorkbookEditorWidgets : public EditorFixture {
protected:
    // A real press on the cell at page row index r and column index c.
    void click(int r, int c, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        WorkbookGrid* grid = editor->grid();
        const QRect cell = grid->visualRect(grid->model()->index(r, c));
        // An index outside the model has no valid rectangle. Nothing is scrolled here, so the cell
        // must already be in view: (4, 3) ends 4 * 112 = 448 pixels from the left and 5 * 27 = 135
        // from the top.
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    // Counts through the model, where each true adds one, so cells scrolled out of view are
    // included: B2:D5 gives 4 rows * 3 columns = 12.
    int highlighted() const {
        const QAbstractItemModel* model = editor->grid()->model();
        int count = 0;
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                count += model->index(r, c).data(WorkbookGridModel::HighlightRole).toBool();
        return count;
    }

    QColor textColour(QLabel* label) const { return label->palette().color(QPalette::WindowText); }

    // The real panel on a project folder, with this editor as its workbook editor.
    std::unique_ptr<ArtifactsView> openPanel(const QString& folder) {
        // The services point at members of the fixture, so a panel must not outlive its test. The
        // callers keep it in a local variable, which is destroyed before the fixture.
        ArtifactsView::Services services;
        services.store = &store;
        services.opener = &files;
        services.savePanel = &savePanel;
        services.editor = WorkbookEditor::factory(files, savePanel);
        const ArtifactWorkspace workspace{QUrl::fromLocalFile(folder), QStringLiteral("ws")};
        auto panel = std::make_unique<ArtifactsView>(
            workspace, [](const QString&) {}, services);
        panel->resize(ArtifactsView::idealWidth, ArtifactsView::idealHeight);
        panel->show();
        return panel;
    }
};

TEST_F(WorkbookEditorWidgets, TheFirstShowReadsTheFirstSheetFromA1AndDrawsThePage) {
    open();
    ASSERT_EQ(store.waiting(Op::readWorkbook), 1);
    const auto& call = store.waitingCall(Op::readWorkbook);
    EXPECT_EQ(call.path, QStringLiteral("out/book.xlsx"));
    EXPECT_EQ(call.request.operation, QStringLiteral("read"));
    // No sheet is known before the first answer. An empty name leaves the choice to the reader of
    // the workbook, and the answer then says which sheet it was.
    EXPECT_EQ(call.request.sheet, QString());
    EXPECT_EQ(call.request.row, 1);
    EXPECT_EQ(call.request.column, 1);
    // With no page to draw yet, the area shows progress; the grid takes its place once the read is
    // answered.
    EXPECT_EQ(editor->areaPage(), editor->progressPage());

    answerRead();
    WorkbookGrid* grid = editor->grid();
    EXPECT_EQ(editor->areaPage(), grid);
    // The tester runs its checks on the model at once and again whenever the model signals a
    // change.
    QAbstractItemModelTester tester(grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // Written as plain numbers, while page() builds its rows and columns from the WorkbookAddress
    // constants, so a change of the page size shows up here.
    EXPECT_EQ(grid->model()->rowCount(), 40);
    EXPECT_EQ(grid->model()->columnCount(), 16);
    // Section 2 on a page starting at column 1 is the third column, C. The row header counts in
    // the same way, so section 0 is row 1.
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal), QStringLiteral("C"));
    EXPECT_EQ(grid->model()->headerData(0, Qt::Vertical), QStringLiteral("1"));
    EXPECT_EQ(grid->columnWidth(0), 112);
    EXPECT_EQ(grid->rowHeight(0), 27);
    EXPECT_EQ(grid->verticalHeader()->width(), 53);
    EXPECT_EQ(grid->horizontalHeader()->height(), 27);

    // Assistive technologies read each cell by its address, its text as the description.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(table && table->tableInterface());
    // Row and column index 1 are B2. page() gives each cell its own name as its text, so the name
    // and the description are the same here.
    QAccessibleInterface* cell = table->tableInterface()->cellAt(1, 1);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("B2"));
    EXPECT_EQ(cell->text(QAccessible::Description), QStringLiteral("B2"));

    QComboBox* sheets = editor->toolbar()->sheetPicker();
    EXPECT_TRUE(sheets->isVisible());
    EXPECT_EQ(sheets->count(), 2);
    EXPECT_EQ(sheets->currentText(), QStringLiteral("Data"));
    EXPECT_FALSE(editor->statusLine()->isVisible());
}

TEST_F(WorkbookEditorWidgets, BusyDisablesTheBarsAndTheGrid) {
    open();
    answerRead();
    EXPECT_TRUE(editor->toolbar()->isEnabled());
    EXPECT_TRUE(editor->editBar()->isEnabled());
    EXPECT_TRUE(editor->navigationBar()->isEnabled());
    EXPECT_TRUE(editor->grid()->isEnabled());

    // The store holds this read back, so the editor stays busy until answerRead() below, however
    // long the checks take.
    QTest::mouseClick(editor->navigationBar()->reloadButton(), Qt::LeftButton);
    ASSERT_EQ(store.waiting(Op::readWorkbook), 1);
    EXPECT_FALSE(editor->toolbar()->isEnabled());
    EXPECT_FALSE(editor->editBar()->isEnabled());
    EXPECT_FALSE(editor->navigationBar()->isEnabled());
    EXPECT_FALSE(editor->grid()->isEnabled());
    EXPECT_TRUE(editor->statusLine()->isVisible());
    EXPECT_TRUE(editor->statusLine()->progress()->isVisible());
    EXPECT_EQ(editor->statusLine()->textLabel()->text(), QStringLiteral("正在处理工作簿…"));
    // A click on a cell meanwhile changes nothing.
    click(2, 2);
    // Nothing was selected after the first read either, so an empty name means that the click was
    // not taken.
    EXPECT_EQ(editor->state().selected(), QString());

    answerRead();
    EXPECT_TRUE(editor->toolbar()->isEnabled());
    EXPECT_TRUE(editor->grid()->isEnabled());
    EXPECT_FALSE(editor->statusLine()->isVisible());
}

TEST_F(WorkbookEditorWidgets, AFailedFirstReadShowsTheEmptyStateAndARetry) {
    open();
    const QString failure = QStringLiteral("文件路径已改变。请刷新成果列表。");
    // The failure comes before any page was read, so there is no older page to keep on show and
    // the empty state fills the area.
    store.fail(Op::readWorkbook, failure);
    EXPECT_EQ(editor->areaPage(), editor->emptyState());
    EXPECT_EQ(editor->emptyState()->title(), QStringLiteral("无法显示工作簿"));
    EXPECT_EQ(editor->emptyState()->systemImage(), QStringLiteral("tablecells"));
    EXPECT_TRUE(editor->statusLine()->isVisible());
    EXPECT_EQ(editor->statusLine()->textLabel()->text(), failure);
    EXPECT_EQ(textColour(editor->statusLine()->textLabel()), QColor(Qt::red));
    QPushButton* retry = editor->statusLine()->retryButton();
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), QStringLiteral("重新载入"));
    // A chart needs a sheet and its cells, and moving about needs a page; neither is there after a
    // failed first read.
    EXPECT_FALSE(editor->toolbar()->chartButton()->isEnabled());
    EXPECT_FALSE(editor->navigationBar()->isEnabled());

    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_EQ(store.waiting(Op::readWorkbook), 1);
    // The retry repeats the first request unchanged: still no sheet name, and again from row 1.
    EXPECT_EQ(store.waitingCall(Op::readWorkbook).request.sheet, QString());
    EXPECT_EQ(store.waitingCall(Op::readWorkbook).request.row, 1);
    EXPECT_EQ(editor->areaPage(), editor->progressPage());
    answerRead();
    EXPECT_EQ(editor->areaPage(), editor->grid());
    EXPECT_FALSE(retry->isVisible());
}

TEST_F(WorkbookEditorWidgets, AShiftClickSelectsARange) {
    open();
    answerRead();
    // The first plain click makes B2 the anchor. One cell alone is not yet a range, so the label
    // stays hidden.
    click(1, 1);
    EXPECT_EQ(editor->state().selected(), QStringLiteral("B2"));
    EXPECT_FALSE(editor->navigationBar()->rangeLabel()->isVisible());
    click(4, 3, Qt::ShiftModifier);

    // The anchor B2 at (1, 1) and the clicked D5 at (4, 3) are opposite corners of the range.
    EXPECT_EQ(editor->state().highlightedRange(), QStringLiteral("B2:D5"));
    // Rows 2 to 5 by columns B to D: 4 * 3 = 12 cells.
    EXPECT_EQ(highlighted(), 12);
    QLabel* range = editor->navigationBar()->rangeLabel();
    EXPECT_TRUE(range->isVisible());
    EXPECT_EQ(range->text(), QStringLiteral("B2:D5"));
    EXPECT_EQ(editor->navigationBar()->rangeButton()->text(), QStringLiteral("结束范围选择"));
    // The selected cell is the moving corner, and the only one assistive technologies call
    // selected.
    const QModelIndexList selected = editor->grid()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(WorkbookGridModel::NameRole), QStringLiteral("D5"));
    EXPECT_EQ(editor->editBar()->addressField()->text(), QStringLiteral("D5"));
    EXPECT_EQ(editor->editBar()->contentField()->text(), QStringLiteral("D5"));

    // A plain click keeps the anchor; the range button ends the range.
    click(0, 0);
    // The anchor B2 is now the lower right corner. The range is still written from its top left
    // cell, whichever corner moved.
    EXPECT_EQ(editor->navigationBar()->rangeLabel()->text(), QStringLiteral("A1:B2"));
    QTest::mouseClick(editor->navigationBar()->rangeButton(), Qt::LeftButton);
    EXPECT_FALSE(range->isVisible());
    // Only the selected cell A1 is left highlighted when the range ends.
    EXPECT_EQ(highlighted(), 1);
    EXPECT_EQ(editor->navigationBar()->rangeButton()->text(), QStringLiteral("设为范围起点"));
}

TEST_F(WorkbookEditorWidgets, TheSheetPickerShowsTheCurrentSheetUntilTheNewPageArrives) {
    open();
    answerRead();
    QComboBox* sheets = editor->toolbar()->sheetPicker();
    // setCurrentIndex() alone does not count as a user's choice; the activated() signal that
    // follows is what asks for the sheet.
    sheets->setCurrentIndex(1);
    emit sheets->activated(1);
    ASSERT_EQ(store.waiting(Op::readWorkbook), 1);
    const auto request = store.waitingCall(Op::readWorkbook).request;
    EXPECT_EQ(request.sheet, QStringLiteral("Other"));
    EXPECT_EQ(request.row, 1);
    EXPECT_EQ(request.column, 1);
    // The picker goes back to the sheet whose cells are on show. If it kept "Other" here, it would
    // name a sheet that has not arrived and whose read may still fail.
    EXPECT_EQ(sheets->currentText(), QStringLiteral("Data"));
    EXPECT_FALSE(sheets->isEnabled());

    answerRead(QStringLiteral("Other"));
    EXPECT_EQ(sheets->currentText(), QStringLiteral("Other"));
}

TEST_F(WorkbookEditorWidgets, TheEditBarJumpsAndSavesTheCell) {
    open();
    answerRead();
    WorkbookEditBar* bar = editor->editBar();
    EXPECT_EQ(bar->addressField()->placeholderText(), QStringLiteral("单元格"));
    EXPECT_EQ(bar->addressField()->accessibleName(), QStringLiteral("跳到单元格"));
    // No cell is selected after the first read, so there is nothing to save into.
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    EXPECT_FALSE(bar->contentField()->isEnabled());

    // The blanks around the address and the lower case are accepted; the field shows B7 after the
    // jump.
    QTest::keyClicks(bar->addressField(), QStringLiteral(" b7 "));
    QTest::keyClick(bar->addressField(), Qt::Key_Return);
    const auto jump = answerRead();
    // The page read starts at the cell jumped to: B7 is row 7, column 2.
    EXPECT_EQ(jump.row, 7);
    EXPECT_EQ(jump.column, 2);
    EXPECT_EQ(bar->addressField()->text(), QStringLiteral("B7"));
    EXPECT_EQ(bar->contentField()->text(), QStringLiteral("B7"));
    EXPECT_EQ(bar->kindPicker()->currentText(), QStringLiteral("文本"));
    EXPECT_TRUE(bar->saveButton()->isEnabled());

    // "清空" keeps the text but takes the field away; "公式" shows its example.
    bar->kindPicker()->setCurrentIndex(3);
    emit bar->kindPicker()->activated(3);
    EXPECT_FALSE(bar->contentField()->isEnabled());
    EXPECT_EQ(bar->contentField()->text(), QStringLiteral("B7"));
    // Index 2 is the formula kind, 3 above empties the cell and 0 below is text. As with the sheet
    // picker, activated() has to be emitted by hand.
    bar->kindPicker()->setCurrentIndex(2);
    emit bar->kindPicker()->activated(2);
    EXPECT_EQ(bar->contentField()->placeholderText(), QStringLiteral("=SUM(B2:B5)"));
    // Back to text, as the kind chosen last is the one sent with the save.
    bar->kindPicker()->setCurrentIndex(0);
    emit bar->kindPicker()->activated(0);

    bar->contentField()->selectAll();
    // Replaces the selected "B7", as typing would.
    bar->contentField()->insert(QStringLiteral("新值"));
    QTest::keyClick(bar->contentField(), Qt::Key_Return);
    ASSERT_EQ(store.waiting(Op::updateWorkbook), 1);
    const auto& save = store.waitingCall(Op::updateWorkbook);
    EXPECT_EQ(save.request.operation, QStringLiteral("edit"));
    EXPECT_EQ(save.request.cell, QStringLiteral("B7"));
    EXPECT_EQ(save.request.value, QStringLiteral("新值"));
    EXPECT_EQ(save.request.kind, QStringLiteral("text"));
    EXPECT_EQ(save.request.sheet, QStringLiteral("Data"));
    // The digest of the read that the cell came from. The store can compare it with the workbook's
    // present content and refuse a save made from an old page.
    EXPECT_EQ(save.expected, QStringLiteral("d1"));
    WorkbookEngine::Result saved;
    // The status line puts this text after its own words about the kept version.
    saved.result = QStringLiteral("文本已保存");
    store.answer(Op::updateWorkbook, saved);
    EXPECT_EQ(saves, 1);
    // The editor reads the page again by itself after a save. The new digest stands for the
    // changed content of the workbook.
    const auto reload = answerRead(QStringLiteral("Data"), QStringLiteral("d2"));
    // The reload stays at B7 instead of returning to A1, so the user keeps their place.
    EXPECT_EQ(reload.row, 7);
    EXPECT_EQ(reload.column, 2);
    QLabel* status = editor->statusLine()->textLabel();
    EXPECT_EQ(status->text(), QStringLiteral("版本已保留 · 文本已保存"));
    // Red is kept for failures, and the same label shows both kinds of message.
    EXPECT_NE(textColour(status), QColor(Qt::red));
    EXPECT_EQ(editor->state().selected(), QStringLiteral("B7"));
}

TEST_F(WorkbookEditorWidgets, TheFormsOpenFromTheRangeAndSendWhatWasTyped) {
    open();
    answerRead();
    click(1, 1);
    // With the range B2:D5 the form starts with its first column as the group, B, and the next one
    // as the measure, C.
    click(4, 3, Qt::ShiftModifier);
    QTest::mouseClick(editor->toolbar()->pivotButton(), Qt::LeftButton);
    WorkbookBuilderDialog* form = editor->builderDialog();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(editor->builder(), Builder::pivot);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("创建数据透视表"));
    EXPECT_EQ(form->width(), 420);
    EXPECT_EQ(form->rangeField()->text(), QStringLiteral("B2:D5"));
    EXPECT_EQ(form->groupField()->text(), QStringLiteral("B"));
    EXPECT_EQ(form->measureField()->text(), QStringLiteral("C"));
    EXPECT_EQ(form->formatPicker()->currentText(), QStringLiteral("求和"));

    // Blanks and tabs alone count as empty, so the form cannot be sent.
    form->rangeField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(form->generateButton()->isEnabled());
    form->rangeField()->setText(QStringLiteral(" b2:d5 "));
    form->groupField()->setText(QStringLiteral("b"));
    form->formatPicker()->setCurrentIndex(1);
    EXPECT_TRUE(form->generateButton()->isEnabled());
    QTest::mouseClick(form->generateButton(), Qt::LeftButton);
    // The dialog may go only when the event loop runs again, so its end is waited for and not
    // checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->builderDialog(); }));
    EXPECT_EQ(editor->builder(), std::nullopt);

    ASSERT_EQ(store.waiting(Op::updateWorkbook), 1);
    const auto& call = store.waitingCall(Op::updateWorkbook);
    EXPECT_EQ(call.request.operation, QStringLiteral("pivot"));
    EXPECT_EQ(call.request.sheet, QStringLiteral("Data"));
    // The range goes out exactly as typed, blanks and lower case included; the form does not tidy
    // it. The group "b" is passed on in the same way.
    EXPECT_EQ(call.request.range, QStringLiteral(" b2:d5 "));
    EXPECT_EQ(call.request.group, QStringLiteral("b"));
    EXPECT_EQ(call.request.measure, QStringLiteral("C"));
    // Index 1 of the format picker, chosen above, is sent as "count".
    EXPECT_EQ(call.request.kind, QStringLiteral("count"));
    // D5 is still the selected cell, but a pivot request names no cell and keeps row and column at
    // 1.
    EXPECT_EQ(call.request.cell, QString());
    EXPECT_EQ(call.request.row, 1);
    EXPECT_EQ(call.request.column, 1);
    WorkbookEngine::Result made;
    // The answer's result is the name of the new sheet. The editor uses it both for the read that
    // follows and for the status text.
    made.result = QStringLiteral("数据透视表1");
    store.answer(Op::updateWorkbook, made);
    const auto reload = answerRead(QStringLiteral("数据透视表1"));
    EXPECT_EQ(reload.sheet, QStringLiteral("数据透视表1"));
    EXPECT_EQ(reload.row, 1);
    EXPECT_EQ(editor->statusLine()->textLabel()->text(),
              QStringLiteral("已保存工作表「数据透视表1」并保留旧版本。"));

    // A single cell gives an empty range, "A" and "B"; Escape sends nothing.
    click(2, 2);
    QTest::mouseClick(editor->toolbar()->chartButton(), Qt::LeftButton);
    form = editor->builderDialog();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("插入图表"));
    EXPECT_EQ(form->rangeField()->text(), QString());
    EXPECT_EQ(form->rangeField()->placeholderText(), QStringLiteral("A1:B10"));
    EXPECT_EQ(form->formatPicker()->currentText(), QStringLiteral("柱状图"));
    // The chart form has no group, so its accessor returns null and must be tested before use.
    EXPECT_FALSE(form->groupField());
    EXPECT_FALSE(form->generateButton()->isEnabled());
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->builderDialog(); }));
    // This counts answered requests too: the one is the pivot table from above, and the cancelled
    // chart added none.
    EXPECT_EQ(store.count(Op::updateWorkbook), 1);
}

TEST_F(WorkbookEditorWidgets, ASaveThatOutlivesTheEditorTouchesNoWidgetButIsAnnounced) {
    open();
    answerRead();
    click(1, 1);
    QTest::mouseClick(editor->editBar()->saveButton(), Qt::LeftButton);
    ASSERT_EQ(store.waiting(Op::updateWorkbook), 1);
    // Destroys the window, and the editor in it, while the save still waits in the store.
    window.reset();
    EXPECT_FALSE(editor);
    // The request is still there to be answered: closing the editor does not cancel a save under
    // way.
    EXPECT_TRUE(store.answer(Op::updateWorkbook, WorkbookEngine::Result{}));
    EXPECT_EQ(saves, 1);
    // A finished save is normally followed by a reload, but no editor is left to show one.
    EXPECT_EQ(store.waiting(Op::readWorkbook), 0);

    // A form left open goes with its editor, and its submit reaches nothing.
    open();
    answerRead();
    QTest::mouseClick(editor->toolbar()->chartButton(), Qt::LeftButton);
    // Turns null when the dialog is destroyed, which shows that the form went with the editor's
    // window.
    QPointer<WorkbookBuilderDialog> form = editor->builderDialog();
    ASSERT_TRUE(form);
    window.reset();
    EXPECT_FALSE(form);
}

TEST_F(WorkbookEditorWidgets, ThePreviewNeedsTheLiveFile) {
    // Without a URL the item has no file to preview, though its cells can still be read through
    // the store.
    open(false);
    answerRead();
    EXPECT_FALSE(editor->toolbar()->previewButton()->isEnabled());

    // Opening again replaces the first window and its editor. The first read was answered, so only
    // the new one is waiting.
    open(true);
    answerRead();
    QPushButton* preview = editor->toolbar()->previewButton();
    ASSERT_TRUE(preview->isEnabled());
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_TRUE(editor->previewSheet());
    EXPECT_TRUE(editor->previewSheet()->isVisible());
    EXPECT_EQ(editor->previewSheet()->artifact().url, QUrl::fromLocalFile(liveFile()));
    // The sheet hands the file to the desktop the editor was given.
    editor->previewSheet()->reveal();
    EXPECT_EQ(files.revealed, QList<QUrl>{QUrl::fromLocalFile(liveFile())});
}

TEST_F(WorkbookEditorWidgets, TheHeaderRowStaysInViewWhileScrolling) {
    open();
    // Small enough to need scrolling: 40 rows of 27 pixels make 1080, far more than a window 420
    // high can show.
    window->resize(700, 420);
    answerRead();
    WorkbookGrid* grid = editor->grid();
    // Gives the layout and the scroll bar's range time to follow the new size and the new page.
    QTest::qWait(20);
    QScrollBar* down = grid->verticalScrollBar();
    ASSERT_GT(down->maximum(), 0);
    const QRect header = grid->horizontalHeader()->geometry();
    down->setValue(down->maximum());
    // Row 0 has left the top of the viewport, so the grid did scroll and the header checks below
    // mean something.
    EXPECT_GT(grid->rowAt(0), 0);
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    EXPECT_EQ(grid->horizontalHeader()->geometry(), header);
    // The first column is still at the left edge: scrolling down does not move the header
    // sideways.
    EXPECT_EQ(grid->horizontalHeader()->visualIndexAt(1), 0);
}

// The panel builds this editor for a workbook and hears of its saves.
TEST_F(WorkbookEditorWidgets, ThePanelOpensTheEditorForAWorkbook) {
    QTemporaryDir project;
    const std::unique_ptr<ArtifactsView> shown = openPanel(project.path());
    ArtifactsView& panel = *shown;
    ArtifactLibrary::Item item;
    item.path = QStringLiteral("book.xlsx");
    item.url = QUrl::fromLocalFile(liveFile());
    ArtifactLibrary::Inventory inventory;
    inventory.items = {item};
    // Answers the listing that the panel asked for when it opened; select() can only find the file
    // once it is listed.
    ASSERT_TRUE(store.answerScan(inventory));
    panel.select(item.path);
    panel.setSection(ArtifactsView::Section::edit);

    auto* opened = qobject_cast<WorkbookEditor*>(panel.editor());
    ASSERT_TRUE(opened);
    // The preview section read the workbook first; the editor's read is the newest.
    const int reads = store.waiting(Op::readWorkbook);
    ASSERT_GE(reads, 1);
    // Waiting calls are indexed from the oldest, so the last index is the newest. The answer below
    // uses the same index, as index 0 could be the preview's read.
    const auto& read = store.waitingCall(Op::readWorkbook, reads - 1);
    EXPECT_EQ(read.path, QStringLiteral("book.xlsx"));
    EXPECT_EQ(read.request.sheet, QString());
    store.answer(Op::readWorkbook, page(QStringLiteral("Data"), 1, 1), reads - 1);
    ASSERT_TRUE(opened->state().page());
    // Works on the state directly, as this test is about what the panel hears and not about
    // clicks.
    opened->state().select(QStringLiteral("A1"), {1, 1}, {});
    opened->state().saveCell();
    store.answer(Op::updateWorkbook, WorkbookEngine::Result{});
    // The panel lists the files again, without recording.
    ASSERT_EQ(store.waiting(Op::scan), 1);
    // A scan with a reason would record a version. The save has kept its own, so the panel only
    // lists.
    EXPECT_EQ(store.waitingCall(Op::scan).reason, std::nullopt);
}

// A save outlived by its editor: the user leaves "编辑工作簿" while the store writes. The file on
// disk changes all the same, and the panel, which owns what is shown, must hear of it.
TEST_F(WorkbookEditorWidgets, ASaveOutlivedByItsEditorStillRefreshesThePanel) {
    QTemporaryDir project;
    const std::unique_ptr<ArtifactsView> shown = openPanel(project.path());
    ArtifactsView& panel = *shown;
    // The minute sets the order of the versions in time. The reason doubles as the digest, which
    // gives versions with different reasons different content.
    const auto version = [](const QString& reason, int minute) {
        ArtifactLibrary::Version made;
        made.id = QUuid::createUuid();
        made.date = QDateTime(QDate(2026, 3, 1), QTime(9, minute), Qt::UTC);
        made.reason = reason;
        made.digest = reason;
        return made;
    };
    ArtifactLibrary::Item item;
    item.path = QStringLiteral("book.xlsx");
    item.url = QUrl::fromLocalFile(liveFile());
    item.versions = {version(QStringLiteral("任务后"), 1)};
    ArtifactLibrary::Inventory before;
    before.items = {item};
    ASSERT_TRUE(store.answerScan(before));

    // The preview shows A1 as it was.
    const auto answerPreview = [&](const QString& a1) {
        // Exactly one read may be waiting, so this also catches a preview that reads twice or not
        // at all.
        ASSERT_EQ(store.waiting(Op::readWorkbook), 1);
        ArtifactLibrary::WorkbookRead read = page(QStringLiteral("Data"), 1, 1);
        (*read.result.rows)[0][0].value = a1;
        store.answer(Op::readWorkbook, read);
    };
    answerPreview(QStringLiteral("旧值"));
    ASSERT_TRUE(panel.previewPane() && panel.previewPane()->table());
    EXPECT_EQ(panel.previewPane()->table()->item(0, 0)->text(), QStringLiteral("旧值"));

    // A1 is saved from the editor, and the user switches back to the preview mid-save.
    panel.sectionButton(ArtifactsView::Section::edit)->click();
    auto* opened = qobject_cast<WorkbookEditor*>(panel.editor());
    ASSERT_TRUE(opened);
    // Lets the fixture's click() reach this editor, and turns null when the panel destroys it.
    editor = opened;
    answerRead();
    click(0, 0);
    // Goes through the state, but the save itself starts from a real click on the button.
    opened->state().setContent(QStringLiteral("新值"));
    QTest::mouseClick(opened->editBar()->saveButton(), Qt::LeftButton);
    ASSERT_EQ(store.waiting(Op::updateWorkbook), 1);
    panel.sectionButton(ArtifactsView::Section::preview)->click();
    EXPECT_FALSE(editor) << "leaving the section closes the editor";
    // Going back to the preview asks for nothing while the save is still being written; a read now
    // could show the old value.
    EXPECT_EQ(store.waiting(Op::readWorkbook), 0);

    // The store answers: the preview reads the saved workbook and the files are listed again.
    ASSERT_TRUE(store.answer(Op::updateWorkbook, WorkbookEngine::Result{}));
    // The editor is gone, so this listing can only come from the panel hearing the store's own
    // announcement.
    ASSERT_EQ(store.waiting(Op::scan), 1);
    EXPECT_EQ(store.waitingCall(Op::scan).reason, std::nullopt);
    answerPreview(QStringLiteral("新值"));
    ASSERT_TRUE(panel.previewPane() && panel.previewPane()->table());
    EXPECT_EQ(panel.previewPane()->table()->item(0, 0)->text(), QStringLiteral("新值"));

    // The listing brings the save's two versions into the history.
    ArtifactLibrary::Item saved = item;
    // Newest first, as the store lists them: minutes 3, 2 and 1.
    saved.versions = {version(QStringLiteral("编辑单元格"), 3),
                      version(QStringLiteral("编辑前"), 2), item.versions.first()};
    ArtifactLibrary::Inventory after;
    after.items = {saved};
    ASSERT_TRUE(store.answerScan(after));
    store.answerVersionURLsAtOnce();
    panel.sectionButton(ArtifactsView::Section::history)->click();
    QStringList rows;
    for (int i = 0; i < panel.history()->versionPicker()->count(); ++i)
        rows << panel.history()->versionPicker()->itemText(i);
    // The version from before plus the two that the save made: 1 + 2 = 3.
    EXPECT_EQ(rows.size(), 3) << rows.join(u'|').toStdString();
    EXPECT_TRUE(rows.first().endsWith(QStringLiteral("编辑单元格")));
    EXPECT_TRUE(rows.at(1).endsWith(QStringLiteral("编辑前")));
}

} // namespace
