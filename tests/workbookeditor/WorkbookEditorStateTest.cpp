/*
 * Drives the editor's state through a fake store that holds each call until the test answers or
 * fails it, so the busy time in between can be examined. A typical test opens a page, clicks cells
 * or types, triggers a read or save, inspects the waiting request, then answers it and checks what
 * the editor shows. Reads bring a page and its digest; a save sends that digest back as the
 * expected one and is followed by a read of its own. Until that read is answered the editor stays
 * busy.
 */
#include "WorkbookEditorState.h"

#include "FakeArtifactStore.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

namespace {

using Op = FakeArtifactStore::Operation;
using Position = WorkbookAddress::Position;
using Cell = WorkbookEngine::Cell;

// A full page whose cells hold their own names as text.
ArtifactLibrary::WorkbookRead page(const QString& sheet, qint64 row, qint64 column,
                                   const QString& digest = QStringLiteral("d1")) {
    WorkbookEngine::Result result;
    result.sheets = QStringList{QStringLiteral("Data"), QStringLiteral("Other")};
    result.sheet = sheet;
    QStringList columns;
    // The names run on from the requested column, so a page of 16 columns starting at 17 is headed
    // Q to AF.
    for (qint64 c = 0; c < WorkbookAddress::pageColumns; ++c)
        columns << WorkbookAddress::columnName(column + c);
    result.columns = columns;
    QList<QList<Cell>> rows;
    for (qint64 r = 0; r < WorkbookAddress::pageRows; ++r) {
        QList<Cell> cells;
        for (const QString& letters : columns) {
            const QString name = letters + QString::number(row + r);
            // There is no formula and the editable value is the cell's name, so a test can tell
            // content that came from a page from content it typed.
            cells << Cell{name, std::nullopt, name, QStringLiteral("text")};
        }
        rows << cells;
    }
    result.rows = rows;
    return {result, digest};
}

// Holds one store for the whole test and an editor that SetUp can replace. The listener is
// connected in the constructor, not in SetUp, because tests call SetUp again in loops and a second
// connection would count each save twice.
class WorkbookEditorStateTest : public ::testing::Test {
protected:
    // Counts the saves the store announces to its listeners.
    WorkbookEditorStateTest() {
        QObject::connect(&store, &ArtifactStore::workbookSaved, [this] { ++saves; });
    }

    // Called again by hand, this gives a fresh editor with no page, selection or anchor, but the
    // store with its call counts and `saves` carry over.
    void SetUp() override {
        ArtifactLibrary::Item item;
        item.path = QStringLiteral("out/book.xlsx");
        editor = std::make_unique<WorkbookEditorState>(store, ArtifactWorkspace{}, item);
    }

    // The waiting read's request, answered with the page it asked for.
    WorkbookEngine::Request answerRead(const QString& sheet = QStringLiteral("Data"),
                                       const QString& digest = QStringLiteral("d1")) {
        EXPECT_EQ(store.waiting(Op::readWorkbook), 1);
        // Copied before the answer, which takes the call off the waiting list; the caller still
        // needs the request afterwards.
        const WorkbookEngine::Request request = store.waitingCall(Op::readWorkbook).request;
        store.answer(Op::readWorkbook, page(sheet, request.row, request.column, digest));
        return request;
    }

    // start reads from A1, so any other position takes a second read. Both are answered here, and
    // the editor is idle on return.
    void open(qint64 row = 1, qint64 column = 1) {
        editor->start();
        answerRead();
        if (row != 1 || column != 1) {
            editor->load(editor->sheet(), row, column, {});
            answerRead();
        }
    }

    // Hands over the same cell that page() would hold at this position, so the edit bar then shows
    // the cell's name. The position is not checked against the loaded page.
    void click(qint64 row, qint64 column, bool shift = false) {
        const QString name = WorkbookAddress::cellName({row, column});
        editor->select(name, {row, column}, Cell{name, std::nullopt, name, QStringLiteral("text")},
                       shift);
    }

    // Members are destroyed in reverse order, so the editor goes before the store it was built
    // with.
    FakeArtifactStore store;
    int saves = 0;
    std::unique_ptr<WorkbookEditorState> editor;
};

TEST_F(WorkbookEditorStateTest, FirstReadAsksForTheFirstSheetFromA1) {
    EXPECT_EQ(editor->area(), WorkbookEditorState::Area::emptyState);
    editor->start();
    ASSERT_EQ(store.waiting(Op::readWorkbook), 1);
    const auto& call = store.waitingCall(Op::readWorkbook);
    EXPECT_EQ(call.path, QStringLiteral("out/book.xlsx"));
    EXPECT_EQ(call.request.operation, QStringLiteral("read"));
    // The sheet names are not known before the first answer, so an empty name asks for the first
    // sheet; the answer then supplies the real one.
    EXPECT_EQ(call.request.sheet, QString());
    EXPECT_EQ(call.request.row, 1);
    EXPECT_EQ(call.request.column, 1);
    EXPECT_TRUE(editor->busy());
    EXPECT_EQ(editor->area(), WorkbookEditorState::Area::progress);
    EXPECT_FALSE(editor->toolbarEnabled());
    EXPECT_FALSE(editor->navigationEnabled());
    EXPECT_FALSE(editor->editBarEnabled());
    EXPECT_EQ(editor->statusText(), QStringLiteral("正在处理工作簿…"));

    // A second load while busy is dropped without a word.
    editor->load(QStringLiteral("Other"), 5, 5, {});
    // count includes calls already made, so 1 means that the load of Other was dropped and not
    // queued behind the first read.
    EXPECT_EQ(store.count(Op::readWorkbook), 1);

    answerRead(QStringLiteral("Data"), QStringLiteral("abc"));
    EXPECT_FALSE(editor->busy());
    EXPECT_EQ(editor->sheet(), QStringLiteral("Data"));
    EXPECT_EQ(editor->digest(), QStringLiteral("abc"));
    EXPECT_EQ(editor->area(), WorkbookEditorState::Area::grid);
    EXPECT_TRUE(editor->builderEnabled());
    EXPECT_TRUE(editor->navigationEnabled());
    // A loaded grid is not enough for editing: no cell is selected yet.
    EXPECT_FALSE(editor->cellEditingEnabled());
    EXPECT_FALSE(editor->statusVisible());
}

// With no page to fall back on, the editor returns to the empty state with the store's message.
// retry clears the error at once, before the new answer, and repeats the request with the same
// sheet and position.
TEST_F(WorkbookEditorStateTest, AFailedFirstReadOffersARetryOfTheSameRead) {
    editor->start();
    store.fail(Op::readWorkbook, QStringLiteral("文件路径已改变。请刷新成果列表。"));
    EXPECT_FALSE(editor->busy());
    EXPECT_EQ(editor->area(), WorkbookEditorState::Area::emptyState);
    EXPECT_TRUE(editor->statusIsError());
    EXPECT_EQ(editor->statusText(), QStringLiteral("文件路径已改变。请刷新成果列表。"));
    EXPECT_TRUE(editor->retryOffered());
    EXPECT_FALSE(editor->builderEnabled());

    editor->retry();
    EXPECT_FALSE(editor->statusIsError());
    const auto request = answerRead();
    EXPECT_EQ(request.sheet, QString());
    EXPECT_EQ(request.row, 1);
    EXPECT_EQ(request.column, 1);
    EXPECT_FALSE(editor->retryOffered());
}

TEST_F(WorkbookEditorStateTest, JumpLoadsThePageThatStartsAtTheCell) {
    // Near the sheet's end the page is pulled back so that it stays full: for XFD1048576 it starts
    // at row 1048576 - 40 + 1 = 1048537 and column 16384 - 16 + 1 = 16369. The selection is still
    // the typed cell, not the page's corner.
    const struct {
        const char* typed;
        qint64 row;
        qint64 column;
        const char* selected;
        Position position;
    } cases[] = {
        {" b7 ", 7, 2, "B7", {7, 2}},
        {"XFD1048576", 1048537, 16369, "XFD1048576", {1048576, 16384}},
        {"a01", 1, 1, "A1", {1, 1}},
    };
    open();
    for (const auto& c : cases) {
        editor->setAddress(QString::fromLatin1(c.typed));
        editor->jump();
        // The checks on selection and content come after the answer, because the content is taken
        // from the cell in the page that arrives.
        const auto request = answerRead();
        EXPECT_EQ(request.row, c.row) << c.typed;
        EXPECT_EQ(request.column, c.column) << c.typed;
        EXPECT_EQ(request.sheet, QStringLiteral("Data")) << c.typed;
        EXPECT_EQ(editor->selected(), QString::fromLatin1(c.selected)) << c.typed;
        // The address field is rewritten to the canonical name, so "a01" becomes A1.
        EXPECT_EQ(editor->address(), QString::fromLatin1(c.selected)) << c.typed;
        EXPECT_EQ(editor->selectedPosition(), c.position) << c.typed;
        EXPECT_EQ(editor->content(), QString::fromLatin1(c.selected)) << c.typed;
    }
}

TEST_F(WorkbookEditorStateTest, AMalformedAddressChangesOnlyTheError) {
    const struct {
        const char* typed;
        const char* error;
    } cases[] = {
        {"A0", "请输入 A1 格式的单元格地址。"},    {"A1048577", "请输入 A1 格式的单元格地址。"},
        {"AAAA1", "请输入 A1 格式的单元格地址。"}, {"1", "请输入 A1 格式的单元格地址。"},
        {"A", "请输入 A1 格式的单元格地址。"},     {"A1B", "请输入 A1 格式的单元格地址。"},
        {"$A$1", "请输入 A1 格式的单元格地址。"},  {"XFE1", "单元格超出工作表范围。"},
    };
    open();
    // Gives the refused jumps a selection they could wrongly clear or move.
    click(3, 3);
    for (const auto& c : cases) {
        editor->setAddress(QString::fromLatin1(c.typed));
        editor->jump();
        // The address is refused before anything is asked of the store, so the editor does not
        // turn busy and the next row can run without an answer.
        EXPECT_EQ(store.waiting(), 0) << c.typed;
        EXPECT_EQ(editor->error(), QString::fromUtf8(c.error)) << c.typed;
        EXPECT_EQ(editor->selected(), QStringLiteral("C3")) << c.typed;
        EXPECT_EQ(editor->row(), 1) << c.typed;
    }
}

TEST_F(WorkbookEditorStateTest, NavigationStaysInsideTheSheet) {
    // The last page starts at row 1048537 and column 16369. One row and column earlier, paging
    // down or right is still possible, by a single step.
    const struct {
        qint64 row;
        qint64 column;
        bool up, down, left, right;
    } bounds[] = {
        {1, 1, false, true, false, true},
        {2, 2, true, true, true, true},
        {1048536, 16368, true, true, true, true},
        {1048537, 16369, true, false, true, false},
    };
    for (const auto& b : bounds) {
        SetUp();
        open(b.row, b.column);
        EXPECT_EQ(editor->canPageUp(), b.up) << b.row;
        EXPECT_EQ(editor->canPageDown(), b.down) << b.row;
        EXPECT_EQ(editor->canPageLeft(), b.left) << b.column;
        EXPECT_EQ(editor->canPageRight(), b.right) << b.column;
    }

    // A page step is 40 rows or 16 columns, cut off at the sheet's edges: up from 25 would be -15
    // and gives 1, down from 1048500 would be 1048540 and gives 1048537, right from 16360 would be
    // 16376 and gives 16369. Away from the edges the full step shows: 81 to 41, 17 to 33.
    const struct {
        qint64 row;
        qint64 column;
        void (WorkbookEditorState::*move)();
        qint64 wantRow;
        qint64 wantColumn;
    } moves[] = {
        {25, 1, &WorkbookEditorState::pageUp, 1, 1},
        {81, 1, &WorkbookEditorState::pageUp, 41, 1},
        {1048500, 1, &WorkbookEditorState::pageDown, 1048537, 1},
        {1, 10, &WorkbookEditorState::pageLeft, 1, 1},
        {1, 16360, &WorkbookEditorState::pageRight, 1, 16369},
        {1, 17, &WorkbookEditorState::pageRight, 1, 33},
    };
    for (const auto& m : moves) {
        SetUp();
        open(m.row, m.column);
        (editor.get()->*m.move)();
        const auto request = answerRead();
        EXPECT_EQ(request.row, m.wantRow) << m.row << "," << m.column;
        EXPECT_EQ(request.column, m.wantColumn) << m.row << "," << m.column;
        EXPECT_EQ(editor->row(), m.wantRow);
        // Paging selects no cell, so the address field is left empty.
        EXPECT_EQ(editor->address(), QString());
    }
}

TEST_F(WorkbookEditorStateTest, ClicksAndShiftClicksMakeRanges) {
    open();
    // Shift with nothing selected selects the cell only.
    click(4, 4, true);
    EXPECT_EQ(editor->highlightedRange(), std::nullopt);
    EXPECT_TRUE(editor->isHighlighted({4, 4}));
    EXPECT_FALSE(editor->isHighlighted({4, 5}));

    click(2, 2);
    // The cell selected before the shift click becomes the anchor, here B2, and the clicked D5 the
    // opposite corner.
    click(5, 4, true);
    EXPECT_EQ(editor->highlightedRange(), QStringLiteral("B2:D5"));
    // Sweeps an area larger than the range, so cells marked outside it would count too: rows 2 to
    // 5 by columns B to D make 4 * 3 = 12.
    int highlighted = 0;
    for (qint64 r = 1; r <= 10; ++r)
        for (qint64 c = 1; c <= 10; ++c)
            highlighted += editor->isHighlighted({r, c});
    EXPECT_EQ(highlighted, 12);
    EXPECT_EQ(editor->rangeButtonTitle(), QStringLiteral("结束范围选择"));
    // A plain click keeps the anchor and moves the other corner.
    click(1, 1);
    EXPECT_EQ(editor->highlightedRange(), QStringLiteral("A1:B2"));

    // A fresh editor drops the anchor. The corners are then given in reverse, and the range must
    // still be written from top left to bottom right.
    SetUp();
    open();
    click(5, 4);
    click(2, 2, true);
    EXPECT_EQ(editor->highlightedRange(), QStringLiteral("B2:D5"));
}

TEST_F(WorkbookEditorStateTest, TheRangeButtonSetsAndClearsTheAnchor) {
    open();
    EXPECT_FALSE(editor->canToggleAnchor());
    EXPECT_EQ(editor->rangeButtonTitle(), QStringLiteral("设为范围起点"));
    click(3, 3);
    editor->toggleAnchor();
    // An anchor on the selected cell already makes a range of one cell, unlike a plain selection,
    // which has none.
    EXPECT_EQ(editor->highlightedRange(), QStringLiteral("C3:C3"));
    editor->toggleAnchor();
    EXPECT_EQ(editor->highlightedRange(), std::nullopt);
    // Clearing the anchor leaves the selection, so its cell stays highlighted.
    EXPECT_TRUE(editor->isHighlighted({3, 3}));
}

// The anchor is a sheet position and survives a page change, while the selection does not. A range
// needs both, so between paging and the next click nothing is highlighted, not even the anchor
// cell, and the button keeps its ending title but is disabled.
TEST_F(WorkbookEditorStateTest, TheAnchorOutlivesPagingButNotASheetChange) {
    open();
    click(2, 2);
    editor->toggleAnchor();
    editor->pageDown();
    answerRead();
    EXPECT_EQ(editor->anchor(), (Position{2, 2}));
    EXPECT_EQ(editor->selectedPosition(), std::nullopt);
    EXPECT_EQ(editor->highlightedRange(), std::nullopt);
    EXPECT_FALSE(editor->isHighlighted({2, 2}));
    EXPECT_FALSE(editor->canToggleAnchor());
    EXPECT_EQ(editor->rangeButtonTitle(), QStringLiteral("结束范围选择"));
    // Completes a range across two pages: the anchor B2 is on the first, C45 on the one starting
    // at row 41. B41 is then highlighted although neither corner lies in its row.
    click(45, 3);
    EXPECT_EQ(editor->highlightedRange(), QStringLiteral("B2:C45"));
    EXPECT_TRUE(editor->isHighlighted({41, 2}));

    // Another sheet opens at row 1, not at the row 41 being shown, and the anchor is dropped with
    // the old sheet.
    editor->chooseSheet(QStringLiteral("Other"));
    const auto request = answerRead(QStringLiteral("Other"));
    EXPECT_EQ(request.sheet, QStringLiteral("Other"));
    EXPECT_EQ(request.row, 1);
    EXPECT_EQ(editor->anchor(), std::nullopt);
    EXPECT_EQ(editor->sheet(), QStringLiteral("Other"));
}

TEST_F(WorkbookEditorStateTest, ACellFillsTheEditBarByItsKind) {
    // A formula wins over the value, and "=" is put in front only if it is not there yet; with no
    // display text the formula is shown instead. A formula that is present but empty counts as
    // none. Plain numbers are edited as 1234, not as the formatted 1,234.00, and an empty number
    // cell is offered as text.
    const struct {
        Cell cell;
        const char* display;
        const char* content;
        const char* kind;
    } cases[] = {
        {{"3.50", QStringLiteral("SUM(A1:A2)"), "3.5", "number"}, "3.50", "=SUM(A1:A2)", "formula"},
        {{"", QStringLiteral("=A1*2"), "", "number"}, "=A1*2", "=A1*2", "formula"},
        {{"1,234.00", std::nullopt, "1234", "number"}, "1,234.00", "1234", "number"},
        {{"", std::nullopt, "", "number"}, "", "", "text"},
        {{"x", QString(), "x", "text"}, "x", "x", "text"},
    };
    open();
    for (const auto& c : cases) {
        // Sets a kind and content that no row expects, so leftovers from the row before cannot
        // pass for a result.
        editor->setKind(QStringLiteral("blank"));
        editor->setContent(QStringLiteral("typed"));
        EXPECT_EQ(WorkbookAddress::displayText(c.cell), QString::fromUtf8(c.display));
        editor->select(QStringLiteral("B2"), {2, 2}, c.cell);
        EXPECT_EQ(editor->content(), QString::fromUtf8(c.content)) << c.display;
        EXPECT_EQ(editor->kind(), QString::fromUtf8(c.kind)) << c.display;
    }
}

// gridCell takes offsets from zero within the page, not sheet coordinates. On the page starting at
// A41, row 0 and column 2 is C41 and row 39 and column 15 is P80; offsets 40 and 16 are one past
// the end and give nothing, as does any lookup before a page is loaded.
TEST_F(WorkbookEditorStateTest, GridCellsAreNamedBySheetCoordinates) {
    EXPECT_FALSE(editor->gridCell(0, 0));
    open(41, 1);
    const auto cell = editor->gridCell(0, 2);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->name, QStringLiteral("C41"));
    EXPECT_EQ(cell->position, (Position{41, 3}));
    EXPECT_EQ(cell->display, QStringLiteral("C41"));
    EXPECT_EQ(editor->gridCell(39, 15)->name, QStringLiteral("P80"));
    EXPECT_FALSE(editor->gridCell(40, 0));
    EXPECT_FALSE(editor->gridCell(0, 16));
}

TEST_F(WorkbookEditorStateTest, EditingNeedsASelectedCell) {
    open();
    EXPECT_TRUE(editor->editBarEnabled());
    EXPECT_FALSE(editor->cellEditingEnabled());
    // Without a selection there is no cell name to send, so the save ends before it reaches the
    // store.
    editor->saveCell();
    EXPECT_EQ(store.count(Op::updateWorkbook), 0);

    click(2, 2);
    EXPECT_TRUE(editor->contentEnabled());
    // A blank cell can still be saved, but it has no content to type, so only the content field is
    // disabled.
    editor->setKind(QStringLiteral("blank"));
    EXPECT_TRUE(editor->cellEditingEnabled());
    EXPECT_FALSE(editor->contentEnabled());
    editor->setKind(QStringLiteral("formula"));
    EXPECT_EQ(editor->contentPlaceholder(), QStringLiteral("=SUM(B2:B5)"));
    editor->setKind(QStringLiteral("text"));
    EXPECT_EQ(editor->contentPlaceholder(), QStringLiteral("单元格内容"));
}

// Without a page there is no digest to send as the expected one. The save is dropped silently,
// leaving neither an error nor a busy status.
TEST_F(WorkbookEditorStateTest, ASaveBeforeTheFirstPageDoesNothing) {
    editor->save(WorkbookEngine::Request{.operation = QStringLiteral("chart")});
    EXPECT_EQ(store.count(Op::updateWorkbook), 0);
    EXPECT_FALSE(editor->statusVisible());
}

TEST_F(WorkbookEditorStateTest, SavesReportAndReload) {
    // An edit reloads the page it was made on and selects its cell again: from row 41 and column
    // 17, row 45 and column 18 is R45. A chart or pivot goes to A1 of the sheet named in the
    // result with nothing selected. When the result names none, the reload asks for the current
    // sheet and the message shows an empty name.
    const struct {
        const char* operation;
        std::optional<QString> result;
        const char* message;
        const char* reloadSheet;
        qint64 reloadRow;
        qint64 reloadColumn;
        const char* selected;
    } cases[] = {
        {"edit", QStringLiteral("文本已保存"), "版本已保留 · 文本已保存", "Data", 41, 17, "R45"},
        {"edit", std::nullopt, "版本已保留 · 已保存", "Data", 41, 17, "R45"},
        {"chart", QStringLiteral("图表1"), "已保存工作表「图表1」并保留旧版本。", "图表1", 1, 1,
         ""},
        {"pivot", std::nullopt, "已保存工作表「」并保留旧版本。", "Data", 1, 1, ""},
    };
    for (const auto& c : cases) {
        SetUp();
        // SetUp does not reset this counter, and each row expects exactly one save.
        saves = 0;
        open(41, 17);
        click(45, 18);
        editor->setContent(QStringLiteral("新内容"));
        if (QString::fromLatin1(c.operation) == u"edit")
            editor->saveCell();
        else
            editor->save(editor
                             ->openForm(QString::fromLatin1(c.operation) == u"chart"
                                            ? WorkbookBuilderForm::Builder::chart
                                            : WorkbookBuilderForm::Builder::pivot)
                             .request());
        ASSERT_EQ(store.waiting(Op::updateWorkbook), 1) << c.message;
        // A reference into the store's waiting call, so it is read before the answer below.
        const auto& call = store.waitingCall(Op::updateWorkbook);
        // The save carries the digest of the page on screen, which lets the store notice that the
        // workbook has changed since.
        EXPECT_EQ(call.expected, QStringLiteral("d1"));
        if (QString::fromLatin1(c.operation) == u"edit") {
            EXPECT_EQ(call.request.cell, QStringLiteral("R45"));
            EXPECT_EQ(call.request.value, QStringLiteral("新内容"));
            EXPECT_EQ(call.request.sheet, QStringLiteral("Data"));
        }
        EXPECT_FALSE(editor->navigationEnabled());
        WorkbookEngine::Result result;
        result.result = c.result;
        store.answer(Op::updateWorkbook, result);
        // The save is announced as soon as it is answered, without waiting for the reload.
        EXPECT_EQ(saves, 1);
        EXPECT_TRUE(editor->busy()) << "the reload belongs to the save";
        EXPECT_EQ(editor->statusText(), QStringLiteral("正在处理工作簿…"));
        const auto reload = answerRead(QString::fromUtf8(c.reloadSheet), QStringLiteral("d2"));
        EXPECT_EQ(reload.sheet, QString::fromUtf8(c.reloadSheet)) << c.message;
        EXPECT_EQ(reload.row, c.reloadRow) << c.message;
        EXPECT_EQ(reload.column, c.reloadColumn) << c.message;
        EXPECT_FALSE(editor->busy());
        // The success message appears only now: until the reload was answered, the status showed
        // the work in progress.
        EXPECT_EQ(editor->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(editor->statusText(), QString::fromUtf8(c.message));
        EXPECT_EQ(editor->selected(), QString::fromLatin1(c.selected));
        EXPECT_EQ(editor->digest(), QStringLiteral("d2"));
    }
}

TEST_F(WorkbookEditorStateTest, AFailedSaveKeepsPageDigestAndSelection) {
    open();
    click(2, 2);
    editor->setContent(QStringLiteral("abc"));
    editor->saveCell();
    store.fail(Op::updateWorkbook,
               QStringLiteral("工作簿已被其他操作改动。请重新载入，再保存您的修改。"));
    EXPECT_EQ(saves, 0);
    // The one read is the one from open: a failed save starts no reload, which would overwrite the
    // typed content.
    EXPECT_EQ(store.count(Op::readWorkbook), 1);
    EXPECT_FALSE(editor->busy());
    EXPECT_TRUE(editor->statusIsError());
    EXPECT_EQ(editor->error(),
              QStringLiteral("工作簿已被其他操作改动。请重新载入，再保存您的修改。"));
    EXPECT_EQ(editor->digest(), QStringLiteral("d1"));
    EXPECT_EQ(editor->selected(), QStringLiteral("B2"));
    EXPECT_EQ(editor->content(), QStringLiteral("abc"));

    // The reload selects the cell again and its content replaces what was typed.
    editor->reload();
    EXPECT_EQ(store.waitingCall(Op::readWorkbook).request.row, 1);
    answerRead(QStringLiteral("Data"), QStringLiteral("d3"));
    EXPECT_EQ(editor->selected(), QStringLiteral("B2"));
    EXPECT_EQ(editor->content(), QStringLiteral("B2"));
    EXPECT_EQ(editor->digest(), QStringLiteral("d3"));
    EXPECT_FALSE(editor->statusIsError());
}

// The save went through and was announced, but the digest comes with a page, so after a failed
// read the old d1 stays beside the old page. The read's error is shown instead of the success
// message.
TEST_F(WorkbookEditorStateTest, AFailedReloadAfterASaveKeepsTheOldDigest) {
    open();
    click(2, 2);
    editor->saveCell();
    store.answer(Op::updateWorkbook, WorkbookEngine::Result{});
    EXPECT_EQ(saves, 1);
    store.fail(Op::readWorkbook, QStringLiteral("文件路径已改变。请刷新成果列表。"));
    EXPECT_FALSE(editor->busy());
    EXPECT_EQ(editor->statusText(), QStringLiteral("文件路径已改变。请刷新成果列表。"));
    EXPECT_EQ(editor->digest(), QStringLiteral("d1"));
    EXPECT_EQ(editor->selected(), QStringLiteral("B2"));
}

TEST_F(WorkbookEditorStateTest, AnAddressWithLeadingZerosIsSavedUnderItsCanonicalName) {
    open();
    editor->setAddress(QStringLiteral("c007"));
    editor->jump();
    answerRead();
    // Typed after the read is answered, because the arriving page fills the content with the
    // cell's own value.
    editor->setContent(QStringLiteral("5"));
    editor->saveCell();
    ASSERT_EQ(store.waiting(Op::updateWorkbook), 1);
    EXPECT_EQ(store.waitingCall(Op::updateWorkbook).request.cell, QStringLiteral("C7"));
}

TEST_F(WorkbookEditorStateTest, ASaveThatOutlivesTheEditorIsStillAnnouncedButReloadsNothing) {
    open();
    click(2, 2);
    editor->saveCell();
    // Destroys the editor while its save is still waiting in the store, which lives on.
    editor.reset();
    WorkbookEngine::Result result;
    result.result = QStringLiteral("文本已保存");
    // The announcement comes from the store, so it does not depend on the editor. The follow-up
    // read does, and with the editor gone none may be started.
    EXPECT_TRUE(store.answer(Op::updateWorkbook, result));
    EXPECT_EQ(saves, 1) << "the workbook changed on disk: whoever shows it must hear of it";
    EXPECT_EQ(store.waiting(Op::readWorkbook), 0);
}

} // namespace
