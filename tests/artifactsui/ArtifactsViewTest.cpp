/*
 * Checks the panel's view against a store that holds each call until the test answers or fails it,
 * so the states between a request and its result can be examined. Usually open() builds the view
 * and starts the first scan, answerScan() supplies the listing, and the test then selects files,
 * switches sections or saves. Office previews depend on the SharedOfficePreviews object alive at
 * the time, which the tests on drawn workbooks set up before they open the view. A few checks call
 * the panel's rules directly, without a view.
 */
#include "ArtifactFileList.h"
#include "ArtifactEmptyState.h"
#include "ArtifactPreviewPane.h"
#include "FilePreview.h"
#include "OfficeStandIn.h"
#include "OfficeTestPlaces.h"
#include "PanelFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ArtifactsPanel::Footer;

class ArtifactsViewTest : public PanelFixture {};

// Gives an empty string for a null page or one of another type, so a comparison with the expected
// title fails instead of crashing.
QString emptyStateTitle(QWidget* page) {
    auto* emptyState = qobject_cast<ArtifactEmptyState*>(page);
    return emptyState ? emptyState->title() : QString();
}

TEST_F(ArtifactsViewTest, FirstScanCapturesAndAnEmptyProjectSaysSo) {
    ArtifactsView& v = open();
    // open() has already asked for the scan, and the call stays unanswered until answerScan()
    // below. Everything in between sees the loading state.
    ASSERT_EQ(store.waiting(Operation::scan), 1);
    EXPECT_EQ(store.waitingCall(Operation::scan).reason, QStringLiteral("成果扫描"));
    EXPECT_EQ(store.waitingCall(Operation::scan).workspace, workspace);
    // Until the first scan ends: progress in the header and the detail, no refresh.
    EXPECT_TRUE(v.headerProgress()->isVisible());
    EXPECT_FALSE(v.refreshButton()->isEnabled());
    EXPECT_EQ(v.detailPage(), v.loadingPage());
    EXPECT_FALSE(v.fileList()->isVisible());
    EXPECT_FALSE(v.emptyLabel()->isVisible());
    EXPECT_EQ(v.findChild<QLabel*>(QStringLiteral("projectName"))->text(),
              QStringLiteral("月报项目"));

    // An empty inventory is still a finished scan: the list is shown with no rows, next to the
    // label that says so. A failed first scan shows neither.
    store.answerScan({});
    EXPECT_FALSE(v.headerProgress()->isVisible());
    EXPECT_TRUE(v.refreshButton()->isEnabled());
    EXPECT_TRUE(v.emptyLabel()->isVisible());
    EXPECT_EQ(v.emptyLabel()->text(), QStringLiteral("这个项目还没有可预览的成果。"));
    EXPECT_TRUE(v.fileList()->isVisible());
    EXPECT_EQ(v.fileList()->count(), 0);
    EXPECT_EQ(v.selected(), std::nullopt);
    EXPECT_EQ(emptyStateTitle(v.detailPage()), QStringLiteral("选择成果文件"));
    // isVisibleTo() asks whether the label itself is hidden relative to the view, whatever the
    // state of the window around it.
    EXPECT_FALSE(v.footerLabel()->isVisibleTo(&v));
}

// The selection is followed by path. While the path is still listed the section stays too; once it
// is gone, the first row is selected and the section returns to the preview.
TEST_F(ArtifactsViewTest, RefreshKeepsASelectionThatStillExistsElseSelectsTheFirstAndShowsPreview) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.docx"), item("b.xlsx"), item("c.csv")}));
    EXPECT_EQ(v.selected(), QStringLiteral("a.docx"));
    v.select(QStringLiteral("b.xlsx"));
    v.setSection(Section::history);
    ASSERT_EQ(v.section(), Section::history);

    v.refreshButton()->click();
    EXPECT_EQ(store.waitingCall(Operation::scan).reason, QStringLiteral("成果扫描"));
    // The first file has gone and the order has changed, so keeping b.xlsx here cannot come from
    // falling back to the first row, which is now c.csv.
    store.answerScan(inventory({item("c.csv"), item("b.xlsx")}));
    EXPECT_EQ(v.selected(), QStringLiteral("b.xlsx"));
    EXPECT_EQ(v.section(), Section::history) << "the same item keeps its section";
    EXPECT_EQ(v.fileList()->currentRow(), 1);

    v.refreshButton()->click();
    // b.xlsx is no longer listed, so the selection moves to row 0, c.csv, and the history section
    // gives way to the preview.
    store.answerScan(inventory({item("c.csv"), item("d.md")}));
    EXPECT_EQ(v.selected(), QStringLiteral("c.csv"));
    EXPECT_EQ(v.section(), Section::preview);
    EXPECT_EQ(v.fileList()->currentRow(), 0);

    // Choosing a row in the list is a selection change too.
    v.setSection(Section::history);
    v.fileList()->setCurrentRow(1);
    EXPECT_EQ(v.selected(), QStringLiteral("d.md"));
    EXPECT_EQ(v.section(), Section::preview);
}

// One footer line serves three messages. A problem wins over a failed capture, which wins over the
// limit, and only a problem is marked as an error.
TEST_F(ArtifactsViewTest, FooterShowsTheProblemThenCaptureFailureThenLimit) {
    ArtifactLibrary::Inventory both = inventory({});
    both.limited = true;
    both.captureFailed = true;
    ArtifactLibrary::Inventory limited = inventory({});
    limited.limited = true;
    const QString captureText = QStringLiteral("部分文件的本机版本无法保存。");
    const QString limitText = QStringLiteral("扫描或备份达到本次上限，部分文件或版本未收录。");
    // An inventory of nullopt means no listing is at hand; a text of nullopt means that no footer
    // is expected at all.
    struct Case {
        QString problem;
        std::optional<ArtifactLibrary::Inventory> inventory;
        std::optional<QString> text;
        bool error;
    };
    // With both flags set and no problem, the capture text is expected and the limit goes
    // unmentioned. Adding a problem to that same inventory replaces the text and turns error to
    // true. The last row shows that a problem needs no inventory.
    const QList<Case> cases = {
        {{}, std::nullopt, std::nullopt, false},
        {{}, inventory({}), std::nullopt, false},
        {{}, limited, limitText, false},
        {{}, both, captureText, false},
        {QStringLiteral("无法读取成果记录。 坏了"), both, QStringLiteral("无法读取成果记录。 坏了"),
         true},
        {QStringLiteral("x"), std::nullopt, QStringLiteral("x"), true},
    };
    for (const Case& c : cases) {
        const std::optional<Footer> footer = ArtifactsPanel::footer(c.problem, c.inventory);
        EXPECT_EQ(footer.has_value(), c.text.has_value());
        // A mismatch was already reported above; this only keeps an empty optional from being
        // dereferenced.
        if (footer && c.text) {
            EXPECT_EQ(footer->text, *c.text);
            EXPECT_EQ(footer->error, c.error);
        }
    }

    // In the panel: a failed refresh puts the red line over the scan's notes and keeps the list.
    ArtifactsView& v = open();
    ArtifactLibrary::Inventory listed = inventory({item("a.md")});
    listed.captureFailed = true;
    store.answerScan(listed);
    EXPECT_TRUE(v.footerLabel()->isVisibleTo(&v));
    EXPECT_EQ(v.footerLabel()->text(), captureText);
    v.refreshButton()->click();
    EXPECT_EQ(v.problem(), QString()) << "a refresh clears the line when it starts";
    // The footer puts its own opening sentence before the store's message, as the next check
    // shows.
    store.fail(Operation::scan, QStringLiteral("清单已损坏。"));
    EXPECT_EQ(v.footerLabel()->text(), QStringLiteral("无法读取成果记录。 清单已损坏。"));
    EXPECT_EQ(v.footerLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Plain text keeps a message that happens to contain markup from being rendered as rich text.
    EXPECT_EQ(v.footerLabel()->textFormat(), Qt::PlainText);
    // A failed refresh leaves the last good listing in place, so both the selection and the row
    // survive.
    EXPECT_EQ(v.selected(), QStringLiteral("a.md"));
    EXPECT_EQ(v.fileList()->count(), 1);
}

// No listing has ever arrived, so the view must not claim that the project is empty: the list and
// the empty label both stay hidden, and the reason stands in the footer.
TEST_F(ArtifactsViewTest, FirstScanFailureLeavesOnlyTheHeadingAndTheEmptyState) {
    ArtifactsView& v = open();
    store.fail(Operation::scan, QStringLiteral("无法读取。"));
    EXPECT_FALSE(v.fileList()->isVisible());
    EXPECT_FALSE(v.emptyLabel()->isVisible());
    EXPECT_EQ(emptyStateTitle(v.detailPage()), QStringLiteral("选择成果文件"));
    EXPECT_EQ(v.footerLabel()->text(), QStringLiteral("无法读取成果记录。 无法读取。"));
}

// The editor needs both a live file and an xlsx extension in any case. The symbol follows the
// extension alone, so gone.xlsx keeps the table symbol while losing the editor.
TEST_F(ArtifactsViewTest, OnlyALiveWorkbookOffersTheEditorWhateverTheCaseOfItsExtension) {
    struct Case {
        QString path;
        bool live;
        bool editor;
        QString symbol;
    };
    // The last path is a bare name without a dot. It has no extension, so it is treated as an
    // ordinary document.
    const QList<Case> cases = {
        {QStringLiteral("Report.XLSX"), true, true, QStringLiteral("tablecells")},
        {QStringLiteral("report.xlsx"), true, true, QStringLiteral("tablecells")},
        {QStringLiteral("gone.xlsx"), false, false, QStringLiteral("tablecells")},
        {QStringLiteral("old.xls"), true, false, QStringLiteral("doc")},
        {QStringLiteral("data.csv"), true, false, QStringLiteral("doc")},
        {QStringLiteral("xlsx"), true, false, QStringLiteral("doc")},
    };
    ArtifactsView& v = open();
    QList<ArtifactLibrary::Item> items;
    for (const Case& c : cases)
        items.append(item(c.path, c.live));
    store.answerScan(inventory(items));
    // Rows follow the order of the inventory, so index i names both the case and its row in the
    // list.
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        v.select(c.path);
        EXPECT_EQ(v.offeredSections().contains(Section::edit), c.editor) << c.path.toStdString();
        EXPECT_EQ(v.sectionButton(Section::edit)->isVisible(), c.editor);
        EXPECT_TRUE(v.sectionButton(Section::history)->isVisible());
        EXPECT_EQ(v.fileList()->item(i)->data(ArtifactFileList::symbolRole).toString(), c.symbol);
        EXPECT_EQ(v.fileList()->item(i)->data(ArtifactFileList::backupOnlyRole).toBool(), !c.live);
        // Revealing a file and asking for changes need the file itself. One that exists only as a
        // backup hides the first button and disables the second, while its history stays on offer.
        EXPECT_EQ(v.revealButton()->isVisible(), c.live);
        EXPECT_EQ(v.feedbackButton()->isEnabled(), c.live);
    }
    // Without an editor to build, no workbook offers the section.
    view.reset();
    // The earlier view was destroyed by the reset, so the reference v must not be used from here
    // on.
    ArtifactsView& plain = open(false);
    store.answerScan(inventory({item("Report.XLSX")}));
    EXPECT_FALSE(plain.offeredSections().contains(Section::edit));
    EXPECT_FALSE(plain.sectionButton(Section::edit)->isVisible());
}

// A row shows the file name alone, with its folder and whether only a backup is left held in
// separate roles. A file at the project's root has an empty folder.
TEST_F(ArtifactsViewTest, RowsNameTheFileAndItsFolderAndTheMissingOnes) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("out/reports/a.xlsx"), item("b.md"), item("c.md", false)}));
    ArtifactFileList* list = v.fileList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("a.xlsx"));
    EXPECT_EQ(list->item(0)->data(ArtifactFileList::folderRole).toString(),
              QStringLiteral("out/reports"));
    EXPECT_EQ(list->item(1)->data(ArtifactFileList::folderRole).toString(), QString());
    EXPECT_EQ(list->item(1)->data(ArtifactFileList::backupOnlyRole).toBool(), false);
    EXPECT_EQ(list->item(2)->data(ArtifactFileList::backupOnlyRole).toBool(), true);
    // The row with two note lines is the tallest; a root row has only its name.
    EXPECT_GT(list->visualItemRect(list->item(0)).height(),
              list->visualItemRect(list->item(1)).height());
    EXPECT_EQ(list->accessibleName(), QStringLiteral("成果文件"));

    v.select(QStringLiteral("c.md"));
    EXPECT_EQ(v.sectionPage()->findChild<ArtifactEmptyState*>()->title(),
              QStringLiteral("原文件已移动或移除"));
    // A missing file gets an empty state within its section page, and no preview pane is built for
    // it.
    EXPECT_FALSE(v.previewPane());
}

// Refreshing is blocked only while the editor section is showing; leaving for either the history
// or the preview enables the button again.
TEST_F(ArtifactsViewTest, RefreshIsDisabledWhileEditing) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.xlsx")}));
    v.sectionButton(Section::edit)->click();
    EXPECT_EQ(v.section(), Section::edit);
    ASSERT_TRUE(v.editor());
    // The fixture's editor carries the path it was built for as its object name, which shows that
    // the selected file was passed on.
    EXPECT_EQ(v.editor()->objectName(), QStringLiteral("a.xlsx"));
    EXPECT_FALSE(v.refreshButton()->isEnabled());
    v.sectionButton(Section::history)->click();
    EXPECT_TRUE(v.refreshButton()->isEnabled());
    v.sectionButton(Section::edit)->click();
    v.sectionButton(Section::preview)->click();
    EXPECT_TRUE(v.refreshButton()->isEnabled());
}

// A save makes the current preview stale and starts one listing, unless a scan is already running.
// In the store, waiting() counts unanswered calls and count() counts calls made so far, answered
// or not.
TEST_F(ArtifactsViewTest, SaveReloadsThePreviewThenListsOnceWithoutAReasonAndNeverDuringARefresh) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.xlsx"), item("b.md")}));
    ASSERT_TRUE(v.previewPane());
    ASSERT_EQ(store.waiting(Operation::readWorkbook), 1);
    EXPECT_EQ(store.waitingCall(Operation::readWorkbook).path, QStringLiteral("a.xlsx"));
    EXPECT_EQ(store.waitingCall(Operation::readWorkbook).request.operation, QStringLiteral("read"));
    // Turns null when the pane is destroyed, which is how the test later tells a new pane from a
    // reused one.
    QPointer<ArtifactPreviewPane> firstPane = v.previewPane();

    v.sectionButton(Section::edit)->click();
    QPointer<QWidget> editor = v.editor();
    saveThroughStore();
    ASSERT_EQ(store.waiting(Operation::scan), 1);
    // Without a reason, this listing differs from the scans started by opening the panel or by the
    // refresh button, which both carry one.
    EXPECT_EQ(store.waitingCall(Operation::scan).reason, std::nullopt);
    // A second save while that listing runs lists nothing more.
    saveThroughStore();
    EXPECT_EQ(store.waiting(Operation::scan), 1);
    store.answerScan(inventory({item("a.xlsx"), item("b.md")}));
    // The opening scan and the one listing after the first save make two; the second save added
    // none, not even after the listing ended.
    EXPECT_EQ(store.count(Operation::scan), 2);
    EXPECT_EQ(v.editor(), editor.data()) << "the editor keeps its state across the listing";
    EXPECT_EQ(editorsBuilt, 1);

    // The preview reads the same file again when it is shown next.
    v.sectionButton(Section::preview)->click();
    EXPECT_TRUE(firstPane.isNull());
    ASSERT_TRUE(v.previewPane());
    // One read came from opening the panel and one from returning to the preview. The save itself
    // read nothing while the editor was showing.
    EXPECT_EQ(store.count(Operation::readWorkbook), 2);

    // A save while a captured refresh runs is dropped too.
    v.sectionButton(Section::edit)->click();
    // Called directly because the refresh button is disabled in the editor section.
    v.refresh(true);
    saveThroughStore();
    EXPECT_EQ(store.waiting(Operation::scan), 1);
    // The scan still waiting is the captured one: the save neither replaced it nor queued another
    // behind it.
    EXPECT_EQ(store.waitingCall(Operation::scan).reason, QStringLiteral("成果扫描"));
}

// "刷新成果" reads the shown file anew, also when the listing names the same file: it may have
// changed without a save the panel heard of (one whose version could not be recorded).
TEST_F(ArtifactsViewTest, RefreshReadsThePreviewAnew) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.xlsx")}));
    ASSERT_EQ(store.count(Operation::readWorkbook), 1);
    // Watched to prove that the pane is rebuilt even though the path and the listing stay the
    // same.
    QPointer<ArtifactPreviewPane> firstPane = v.previewPane();
    v.refreshButton()->click();
    store.answerScan(inventory({item("a.xlsx")}));
    EXPECT_TRUE(firstPane.isNull());
    ASSERT_TRUE(v.previewPane());
    EXPECT_EQ(store.count(Operation::readWorkbook), 2);
}

// A store can report saves from several projects, and the view reacts only to those of its own
// workspace.
TEST_F(ArtifactsViewTest, ASaveInAnotherProjectLeavesThePanelAlone) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.xlsx")}));
    const QUuid revision = v.previewRevision();
    const ArtifactWorkspace elsewhere{QUrl::fromLocalFile(tree.folder(QStringLiteral("别的项目"))),
                                      QStringLiteral("other")};
    // The path is the same as the listed one on purpose, so only the workspace can tell the two
    // saves apart.
    saveThroughStore(QStringLiteral("a.xlsx"), elsewhere);
    EXPECT_EQ(store.waiting(Operation::scan), 0);
    EXPECT_EQ(v.previewRevision(), revision);
    // The same save in the panel's own project does start a listing and change the revision, which
    // proves that the silence above was not just a signal that never arrives.
    saveThroughStore(QStringLiteral("a.xlsx"));
    EXPECT_EQ(store.waiting(Operation::scan), 1);
    EXPECT_NE(v.previewRevision(), revision);
}

// The file is still listed, but only as a backup. Its selection therefore stays, while the editor
// section is no longer offered and the view has to leave it.
TEST_F(ArtifactsViewTest, LiveFileRemovedWhileEditingFallsBackToThePreview) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.xlsx"), item("b.md")}));
    v.setSection(Section::edit);
    ASSERT_TRUE(v.editor());
    // The refresh button is off while editing, so a save is used to get a new listing.
    saveThroughStore();
    store.answerScan(inventory({item("a.xlsx", false), item("b.md")}));
    EXPECT_EQ(v.selected(), QStringLiteral("a.xlsx"));
    EXPECT_EQ(v.section(), Section::preview);
    // The editor is taken down with its section, since there is no live file left for it to write
    // to.
    EXPECT_FALSE(v.editor());
    EXPECT_FALSE(v.sectionButton(Section::edit)->isVisible());
    EXPECT_TRUE(v.sectionButton(Section::preview)->isChecked());
    EXPECT_TRUE(v.refreshButton()->isEnabled());
    EXPECT_EQ(v.sectionPage()->findChild<ArtifactEmptyState*>()->title(),
              QStringLiteral("原文件已移动或移除"));
}

TEST_F(ArtifactsViewTest, ClosingThePanelStopsTheFirstScanAndDropsItsResult) {
    open();
    // A copy of the token shares the stop state, so it can still be asked after the view that
    // started the scan has been destroyed.
    std::stop_token stop = store.waitingCall(Operation::scan).stop;
    EXPECT_FALSE(stop.stop_requested());
    view.reset();
    EXPECT_TRUE(stop.stop_requested());
    // The call is still waiting in the store and gets its answer late; the result must not reach
    // the destroyed view.
    EXPECT_TRUE(store.answerScan(inventory({item("a.md")}))) << "and nothing is touched";
}

TEST_F(ArtifactsViewTest, WorkbookAndCsvPreviewAsATableOtherFilesAsAFile) {
    ArtifactsView& v = open();
    // Covers a comma and a line break inside quotes, both LF and CRLF as row ends, and a last row
    // with fewer fields than the first.
    tree.file(QStringLiteral("月报项目/data.csv"), "名称,数量\n\"a,b\",\"3\n4\"\r\nx\n");
    // Points at the file just written, because the preview reads a csv itself: the table is there
    // on selection, without an answer from the store.
    ArtifactLibrary::Item csv;
    csv.path = QStringLiteral("data.csv");
    csv.url = QUrl::fromLocalFile(tree.path(QStringLiteral("月报项目/data.csv")));
    store.answerScan(inventory({item("a.xlsx"), csv, item("c.md")}));

    WorkbookEngine::Result page;
    page.columns = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    // The second cell carries two texts, 12% and 0.12. The table is expected to show the first,
    // the value as formatted.
    page.rows = QList<QList<WorkbookEngine::Cell>>{
        {{QStringLiteral("月份"), {}, QStringLiteral("月份"), QStringLiteral("text")},
         {QStringLiteral("12%"), {}, QStringLiteral("0.12"), QStringLiteral("number")}}};
    ASSERT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::loading);
    store.answer(Operation::readWorkbook, ArtifactLibrary::WorkbookRead{page, QStringLiteral("x")});
    ASSERT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::table);
    QTableWidget* table = v.previewPane()->table();
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("B"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("12%"));

    v.select(QStringLiteral("data.csv"));
    ASSERT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::table);
    // Selecting another file changes the preview, so the table is fetched again; the earlier
    // pointer belonged to the workbook's preview.
    table = v.previewPane()->table();
    // The header line counts as a row, and the break inside "3\n4" starts none: header, the quoted
    // row and x make three.
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("a,b"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("3\n4"));
    EXPECT_EQ(table->item(2, 0)->text(), QStringLiteral("x"));

    v.select(QStringLiteral("c.md"));
    EXPECT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::file);
    EXPECT_EQ(v.previewPane()->filePreview()->url(), v.current()->url);
}

// A comma-separated file swapped for a named pipe after the scan: the preview neither waits for
// a writer nor reads the pipe, and shows the file's facts instead of a table.
TEST_F(ArtifactsViewTest, ACsvSwappedForAPipeIsShownAsAFileWithoutWaiting) {
    const QString pipe = tree.path(QStringLiteral("月报项目/data.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Should the preview wait on the pipe anyway, a writer comes after 3 s and lets it go on.
    std::atomic<bool> done = false;
    // Keeps the test from hanging if the preview does block. It polls 60 times at 50 ms, so the
    // rescue comes after about 3 s, and it leaves early once done is set.
    std::thread writer([&] {
        for (int i = 0; i < 60 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done)
            return;
        // With O_NONBLOCK, opening a pipe for writing fails at once when nobody reads it, so this
        // thread cannot get stuck itself. If the preview is waiting, the open succeeds and frees
        // it, and the close then gives it end of file.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    QElapsedTimer clock;
    clock.start();
    // Built directly, without a view, so the clock covers just the constructor, where the file is
    // looked at.
    ArtifactPreviewPane pane(store, workspace, QStringLiteral("data.csv"),
                             QUrl::fromLocalFile(pipe));
    const qint64 took = clock.elapsed();
    // Must be set before the join, which would otherwise last until the writer's 3 s have run out.
    done = true;
    writer.join();
    // The limit lies below the writer's 3 s: a preview that had to be rescued would take about
    // 3000 ms and fail, while a slow machine still has room.
    EXPECT_LT(took, 2000) << "the preview waited for a writer";
    EXPECT_EQ(pane.mode(), ArtifactPreviewPane::Mode::file);
    EXPECT_FALSE(pane.table());
}

// With LibreOffice at hand a workbook is drawn, every sheet it prints with formats and charts,
// and the helper reads nothing; without it the first page shows as a table.
TEST_F(ArtifactsViewTest, AWorkbookIsDrawnWhenLibreOfficeIsThereAndATableOtherwise) {
    OfficeTestPlaces places;
    ASSERT_TRUE(places.valid());
    // The soffice script only sleeps, so the conversion cannot finish and the converting state is
    // stable while it is checked.
    OfficePreviews drawing(places.settings(
        places.script(QStringLiteral("soffice"), OfficeStandIn::script("exec sleep 987654.41\n"))));
    {
        const SharedOfficePreviews shared(&drawing);
        ArtifactsView& v = open();
        store.answerScan(inventory({item("a.xlsx")}));
        ASSERT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::file);
        EXPECT_EQ(v.previewPane()->filePreview()->kind(), FilePreview::Kind::converting);
        EXPECT_EQ(store.count(Operation::readWorkbook), 0);
        // The view is destroyed before the block ends, so it never outlives the shared previews it
        // was opened with. The second half then starts with a fresh view.
        view.reset();
    }

    // The path names no existing program, so drawing is ruled out from the start and the workbook
    // is read through the store at once.
    OfficePreviews missing(places.settings(places.path(QStringLiteral("no-such-office"))));
    const SharedOfficePreviews shared(&missing);
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.xlsx")}));
    EXPECT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::loading);
    EXPECT_EQ(store.waiting(Operation::readWorkbook), 1);
}

// Whether a sandbox can be started is learnt from the first office file drawn: on a machine
// without one, the first workbook of the panel falls back to its table too, as the later ones do.
TEST_F(ArtifactsViewTest, WithoutASandboxEvenTheFirstWorkbookShowsItsTable) {
    OfficeTestPlaces places;
    ASSERT_TRUE(places.valid());
    OfficePreviews::Settings settings = places.settings(
        places.script(QStringLiteral("soffice"), OfficeStandIn::script(OfficeStandIn::convert())));
    // This bwrap exits with 1 straight away, so the sandbox fails even though the soffice script
    // could convert the file.
    settings.bubblewrap = places.script(QStringLiteral("bwrap"), "exit 1\n");
    OfficePreviews unsandboxed(settings);
    const SharedOfficePreviews shared(&unsandboxed);
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.xlsx")}));
    // The failure is known only after the process has been started and has ended, so the request
    // for the table comes later and has to be waited for, here up to 10 s.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return store.waiting(Operation::readWorkbook) == 1; }, 10000));
    // The fallback has been requested but not answered; the table appears only after the store's
    // answer below.
    EXPECT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::loading);
    WorkbookEngine::Result page;
    page.columns = QStringList{QStringLiteral("A")};
    page.rows = QList<QList<WorkbookEngine::Cell>>{
        {{QStringLiteral("月份"), {}, QStringLiteral("月份"), QStringLiteral("text")}}};
    store.answer(Operation::readWorkbook, ArtifactLibrary::WorkbookRead{page, QStringLiteral("x")});
    ASSERT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::table);
    EXPECT_EQ(v.previewPane()->table()->item(0, 0)->text(), QStringLiteral("月份"));
}

// Reading the workbook is itself a fallback, and this is the step after it: the pane shows the
// file and keeps the store's message as the reason.
TEST_F(ArtifactsViewTest, AWorkbookTheHelperCannotReadFallsBackToTheFileWithTheReason) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("a.xlsx")}));
    store.fail(Operation::readWorkbook, QStringLiteral("工作簿无法打开。"));
    EXPECT_EQ(v.previewPane()->mode(), ArtifactPreviewPane::Mode::file);
    EXPECT_EQ(v.previewPane()->failure(), QStringLiteral("工作簿无法打开。"));
}

TEST_F(ArtifactsViewTest, RevealShowsTheLiveFileInTheFileManager) {
    ArtifactsView& v = open();
    store.answerScan(inventory({item("out/a.md")}));
    EXPECT_EQ(v.revealButton()->toolTip(), QStringLiteral("在文件管理器中显示"));
    EXPECT_EQ(v.revealButton()->accessibleName(), QStringLiteral("在文件管理器中显示"));
    v.revealButton()->click();
    // Comparing the whole list also proves that a single click asked for one file only.
    EXPECT_EQ(opener.revealed, QList<QUrl>{*v.current()->url});
}

// Checks plain functions, so it needs neither the fixture nor a view. Preview and edit give the
// same text; the history adds a note asking to check the current file first.
TEST(ArtifactsPanelRules, RevisionRequestNamesTheFileAndTheHistoryOnlyInTheHistory) {
    using ArtifactsPanel::Section;
    // Surrounded by spaces, a tab, line breaks and U+2029, the paragraph separator. These must go,
    // while the line break between the two sentences stays.
    const QString comment = QStringLiteral(" \n\t合并表头\n再加合计\u2029 ");
    struct Case {
        Section section;
        QString text;
    };
    const QList<Case> cases = {
        {Section::preview,
         QStringLiteral("请修改当前项目中的文件「out/a.xlsx」。\n合并表头\n再加合计")},
        {Section::edit,
         QStringLiteral("请修改当前项目中的文件「out/a.xlsx」。\n合并表头\n再加合计")},
        {Section::history,
         QStringLiteral("请修改当前项目中的文件「out/a.xlsx」（参考历史版本，请先检查"
                        "当前文件）。\n合并表头\n再加合计")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArtifactsPanel::revisionRequest(QStringLiteral("out/a.xlsx"), c.section, comment),
                  c.text);
    // U+3000 is the full-width space typed with Chinese input. A comment made only of such blanks
    // trims to nothing.
    EXPECT_EQ(ArtifactsPanel::trimmedComment(QStringLiteral("\u3000 \r\n")), QString());
}

} // namespace
