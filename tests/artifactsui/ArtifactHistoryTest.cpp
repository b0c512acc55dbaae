/*
 * Drives the history section of the artifacts panel against a fake store. history() opens the
 * panel, answers the scan with one item and switches to the section; a test then picks versions
 * and answers or fails the comparisons that are waiting. It reads the outcome from content(), the
 * pickers, the previews and the panel's problem text. Versions in an item are ordered newest
 * first, so index 0 is the one picked at the start. The last two tests measure the pickers' real
 * widths and check how dates are written.
 */
#include "ArtifactHistoryView.h"
#include "ArtifactEmptyState.h"
#include "FilePreview.h"
#include "PanelFixture.h"
#include "ShownDate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

using Content = ArtifactHistoryView::Content;

// Returns a marker for a file that cannot be opened, so a missing file does not look like an empty
// one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QComboBox* picker) {
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts << picker->itemText(i);
    return texts;
}

// The total and the number of listed changes are set separately, because a long comparison may
// report more changes than it lists. The cells run from A1 to A followed by `listed`, so the
// change at index 11 is A12.
WorkbookEngine::Result comparison(std::optional<qint64> total, int listed) {
    WorkbookEngine::Result result;
    result.total = total;
    QList<WorkbookEngine::Change> changes;
    for (int i = 0; i < listed; ++i)
        changes.append({QStringLiteral("Sheet1"), QStringLiteral("A%1").arg(i + 1),
                        QStringLiteral("1"), QStringLiteral("2")});
    result.changes = changes;
    return result;
}

class HistoryTest : public PanelFixture {
protected:
    // The panel on the history of `subject`, version URLs answered at once.
    ArtifactHistoryView& history(const ArtifactLibrary::Item& subject) {
        // Set before the panel opens, so that the previews requested on entering the section get
        // their URLs without a further step in the test. The scan is answered before the switch,
        // so that the section has an item to show.
        store.answerVersionURLsAtOnce();
        ArtifactsView& v = open();
        store.answerScan(inventory({subject}));
        v.setSection(ArtifactsView::Section::history);
        return *v.history();
    }
    // The address expected from the fake store for a version, used to tell which version a preview
    // or a comparison was given.
    static QUrl stored(const ArtifactLibrary::Version& version) {
        return QUrl::fromLocalFile(QStringLiteral("/versions/") + version.digest);
    }
};

TEST(ArtifactHistoryView, HeadlineCountsWithoutGrouping) {
    struct Case {
        std::optional<qint64> total;
        int listed;
        QString text;
    };
    // An absent total reads the same as 0. The part about the first rows appears only when the
    // total exceeds the list: 12 of 12 has none, 1500 of 1000 has it. 1500 is written without a
    // separator, so "1,500" would fail.
    const QList<Case> cases = {
        {0, 0, QStringLiteral("没有单元格值或公式差异")},
        {std::nullopt, 0, QStringLiteral("没有单元格值或公式差异")},
        {12, 12, QStringLiteral("12 处单元格或工作表变化")},
        {1500, 1000, QStringLiteral("1500 处单元格或工作表变化，显示前 1000 处")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArtifactHistoryView::headline(comparison(c.total, c.listed)), c.text);
}

TEST_F(HistoryTest, AnItemWithoutVersionsShowsOnlyTheEmptyState) {
    ArtifactHistoryView& h = history(item("a.md", true, 0));
    auto* emptyState = qobject_cast<ArtifactEmptyState*>(h.emptyState());
    // The cast gives null for a widget of another type; stopping here keeps the lines below from
    // using it.
    ASSERT_TRUE(emptyState);
    EXPECT_TRUE(emptyState->isVisible());
    EXPECT_EQ(emptyState->title(), QStringLiteral("没有已保存的版本"));
    EXPECT_EQ(emptyState->systemImage(), QStringLiteral("clock"));
    EXPECT_FALSE(h.versionPicker()->isVisible());
    // Without versions there is nothing to load, so the store must not be asked for an address.
    EXPECT_EQ(store.count(FakeArtifactStore::Operation::versionURL), 0);
}

TEST_F(HistoryTest, NewestIsPickedAndTheComparisonListLeavesOutThePickedVersion) {
    const ArtifactLibrary::Item subject = item("a.md", true, 3);
    ArtifactHistoryView& h = history(subject);
    EXPECT_EQ(h.version(), subject.versions[0].id);
    EXPECT_EQ(h.earlier(), std::nullopt);
    EXPECT_EQ(h.versionPicker()->currentText(), ArtifactHistoryView::rowText(subject.versions[0]));
    // A row ends in the separator and the reason; the date stands before it.
    EXPECT_TRUE(
        ArtifactHistoryView::rowText(subject.versions[0]).endsWith(QStringLiteral(" · 任务后")));
    EXPECT_EQ(h.earlierPicker()->currentText(), QStringLiteral("无"));
    // "无" comes first, then the other versions from newest to oldest.
    EXPECT_EQ(entries(h.earlierPicker()),
              (QStringList{QStringLiteral("无"), ArtifactHistoryView::rowText(subject.versions[1]),
                           ArtifactHistoryView::rowText(subject.versions[2])}));
    EXPECT_EQ(h.content(), Content::single);
    ASSERT_EQ(h.previews().size(), 1);
    EXPECT_EQ(h.previews()[0]->url(), stored(subject.versions[0]));
    EXPECT_TRUE(h.exportButton()->isVisible());

    // Picking the comparison version as the one to view drops the comparison.
    h.pickEarlier(subject.versions[1].id);
    EXPECT_EQ(h.content(), Content::sideBySide);
    h.pickVersion(subject.versions[1].id);
    EXPECT_EQ(h.earlier(), std::nullopt);
    EXPECT_EQ(h.content(), Content::single);
    // The list follows the new choice: version 0 can be compared again, version 1 is gone, and the
    // order stays newest first.
    EXPECT_EQ(entries(h.earlierPicker()),
              (QStringList{QStringLiteral("无"), ArtifactHistoryView::rowText(subject.versions[0]),
                           ArtifactHistoryView::rowText(subject.versions[2])}));
}

TEST_F(HistoryTest, OneVersionHasNoComparisonPicker) {
    ArtifactHistoryView& h = history(item("a.xlsx", true, 1));
    EXPECT_TRUE(h.versionPicker()->isVisible());
    // With the only version already on view, nothing is left to compare it with.
    EXPECT_FALSE(h.earlierPicker()->isVisible());
    EXPECT_EQ(h.content(), Content::single);
}

TEST_F(HistoryTest, DocumentsThatAreNotWorkbooksStandSideBySideWithoutAComparison) {
    const ArtifactLibrary::Item subject = item("a.docx", true, 2);
    ArtifactHistoryView& h = history(subject);
    h.pickEarlier(subject.versions[1].id);
    // For files that are not workbooks the two previews are the whole comparison, so they appear
    // without a progress state and without a request to the store.
    EXPECT_EQ(store.count(FakeArtifactStore::Operation::compareWorkbooks), 0);
    EXPECT_EQ(h.content(), Content::sideBySide);
    ASSERT_EQ(h.previews().size(), 2);
    EXPECT_EQ(h.previews()[0]->url(), stored(subject.versions[1])) << "compared on the left";
    EXPECT_EQ(h.previews()[1]->url(), stored(subject.versions[0]));
}

// Stored versions are files named by their content's digest: a preview that can only show a
// version's facts names it by the artifact's own file and the version's date.
TEST_F(HistoryTest, VersionPreviewsNameTheArtifactAndTheVersionDate) {
    // The item lies in a folder, while the name expected below has none: just the last part of the
    // path is shown.
    const ArtifactLibrary::Item subject = item("out/季度报告.docx", true, 2);
    ArtifactHistoryView& h = history(subject);
    ASSERT_EQ(h.previews().size(), 1);
    // The date as the version picker beside it writes it.
    const auto shownDate = [](const ArtifactLibrary::Version& version) {
        return QStringLiteral("版本时间：") + ShownDate::text(version.date);
    };
    EXPECT_EQ(h.previews()[0]->factsName(), QStringLiteral("季度报告.docx"));
    EXPECT_TRUE(h.previews()[0]->factsDetails().contains(shownDate(subject.versions[0])));

    h.pickEarlier(subject.versions[1].id);
    ASSERT_EQ(h.content(), Content::sideBySide);
    const QList<FilePreview*> both = h.previews();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0]->factsName(), QStringLiteral("季度报告.docx"));
    EXPECT_EQ(both[1]->factsName(), QStringLiteral("季度报告.docx"));
    // Each preview must carry the date of its own version; the compared one is first in the list.
    EXPECT_TRUE(both[0]->factsDetails().contains(shownDate(subject.versions[1])))
        << both[0]->factsDetails().toStdString();
    EXPECT_TRUE(both[1]->factsDetails().contains(shownDate(subject.versions[0])))
        << both[1]->factsDetails().toStdString();
}

TEST_F(HistoryTest, WorkbookComparisonListsDifferencesAndASupersededOneIsNeverShown) {
    // The upper-case extension must still count as a workbook.
    const ArtifactLibrary::Item subject = item("Book.XLSX", true, 3);
    ArtifactHistoryView& h = history(subject);
    h.pickEarlier(subject.versions[2].id);
    // Comparisons are not answered at once, so the progress state can be seen until the test
    // answers.
    ASSERT_EQ(store.waiting(FakeArtifactStore::Operation::compareWorkbooks), 1);
    // The picked comparison version goes in as `before` and the version on view as `after`, here
    // versions 2 and 0.
    EXPECT_EQ(store.waitingCall(FakeArtifactStore::Operation::compareWorkbooks).before,
              stored(subject.versions[2]));
    EXPECT_EQ(store.waitingCall(FakeArtifactStore::Operation::compareWorkbooks).after,
              stored(subject.versions[0]));
    EXPECT_EQ(h.content(), Content::progress);

    // A newer choice starts its own comparison; the first one's answer is dropped.
    h.pickEarlier(subject.versions[1].id);
    // The first request is still open in the store, so its late answer really does arrive at the
    // view.
    ASSERT_EQ(store.waiting(FakeArtifactStore::Operation::compareWorkbooks), 2);
    // Answers go to the oldest waiting request. The totals 7 and 12 differ, so it is clear whose
    // answer is shown: 7 must change nothing, not even the progress state.
    store.answer(FakeArtifactStore::Operation::compareWorkbooks, comparison(7, 7));
    EXPECT_EQ(h.difference(), std::nullopt);
    EXPECT_EQ(h.content(), Content::progress);
    store.answer(FakeArtifactStore::Operation::compareWorkbooks, comparison(12, 12));
    EXPECT_EQ(h.content(), Content::differences);
    EXPECT_EQ(h.headlineLabel()->text(), QStringLiteral("12 处单元格或工作表变化"));
    QTableWidget* table = h.differencesTable();
    EXPECT_EQ(table->rowCount(), 12);
    // Column 2 holds the values of the earlier version.
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("对比版本"));
    // Counting from zero, row 11 is the twelfth change, and column 1 holds its cell.
    EXPECT_EQ(table->item(11, 1)->text(), QStringLiteral("A12"));

    // "无" returns to the single preview.
    h.pickEarlier(std::nullopt);
    EXPECT_EQ(h.content(), Content::single);
}

TEST_F(HistoryTest, LeavingTheSectionDropsARunningComparison) {
    const ArtifactLibrary::Item subject = item("a.xlsx", true, 2);
    ArtifactHistoryView& h = history(subject);
    h.pickEarlier(subject.versions[1].id);
    // The comparison is still waiting here; its answer arrives after the section has been left and
    // must not be kept.
    view->setSection(ArtifactsView::Section::preview);
    store.answer(FakeArtifactStore::Operation::compareWorkbooks, comparison(3, 3));
    EXPECT_EQ(h.difference(), std::nullopt);
    // Coming back keeps both choices and compares again.
    view->setSection(ArtifactsView::Section::history);
    EXPECT_EQ(h.earlier(), subject.versions[1].id);
    // The first request has been answered by now, so the one waiting is new.
    EXPECT_EQ(store.waiting(FakeArtifactStore::Operation::compareWorkbooks), 1);
}

TEST_F(HistoryTest, FailedComparisonShowsBothPreviewsAndTheReasonInTheFooter) {
    const ArtifactLibrary::Item subject = item("a.xlsx", true, 2);
    ArtifactHistoryView& h = history(subject);
    h.pickEarlier(subject.versions[1].id);
    store.fail(FakeArtifactStore::Operation::compareWorkbooks, QStringLiteral("版本文件不存在。"));
    // A failed comparison does not block the versions themselves: both remain in view as they
    // would for other documents.
    EXPECT_EQ(h.content(), Content::sideBySide);
    // A fixed sentence followed by the store's own reason; the footer repeats this text unchanged.
    EXPECT_EQ(view->problem(), QStringLiteral("版本可预览。对比未完成。 版本文件不存在。"));
    EXPECT_EQ(view->footerLabel()->text(), view->problem());
}

TEST_F(HistoryTest, SelectingAnotherItemForgetsTheChoices) {
    // Two items are needed here, so the test does the steps of history() itself.
    store.answerVersionURLsAtOnce();
    ArtifactsView& v = open();
    const ArtifactLibrary::Item first = item("a.docx", true, 2);
    store.answerScan(inventory({first, item("b.md", true, 2)}));
    v.setSection(ArtifactsView::Section::history);
    v.history()->pickEarlier(first.versions[1].id);
    v.select(QStringLiteral("b.md"));
    EXPECT_EQ(v.section(), ArtifactsView::Section::preview);
    // Version ids belong to one item. Kept choices would point to versions that the newly selected
    // item does not have.
    EXPECT_EQ(v.history()->version(), std::nullopt);
    EXPECT_EQ(v.history()->earlier(), std::nullopt);
    EXPECT_EQ(v.history()->content(), Content::nothing);
}

TEST_F(HistoryTest, ExportReplacesAnExistingFileOrReportsWhyNot) {
    const ArtifactLibrary::Item subject = item("out/data.json", true, 1);
    ArtifactHistoryView& h = history(subject);
    const QString version = tree.file(QStringLiteral("store/v.json"), "{\"v\":2}");
    const QString destination = tree.file(QStringLiteral("exports/data.json"), "{\"v\":1}");

    // An empty answer from the save panel means that the user cancelled. The panel is still
    // offered the file's plain name, without the folder "out".
    savePanel.answer.clear();
    h.exportButton()->click();
    EXPECT_EQ(savePanel.proposed, QStringLiteral("data.json"));
    EXPECT_EQ(contentOf(destination), QByteArray("{\"v\":1}")) << "cancelled: nothing changes";

    // Calls the export directly, as if the panel had returned this destination. The source stands
    // in for a stored version file.
    h.exportTo(QUrl::fromLocalFile(version), destination);
    EXPECT_EQ(contentOf(destination), QByteArray("{\"v\":2}"));
    // Hidden files are listed too, so a staging file left beside the export would show up as a
    // second entry.
    EXPECT_EQ(QDir(tree.path(QStringLiteral("exports"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("data.json")});
    EXPECT_EQ(view->problem(), QString());

    // Where the copy cannot replace what is there (a folder by that name), the failure is shown
    // and the folder keeps what it held.
    const QString occupied = tree.folder(QStringLiteral("taken/data.json"));
    tree.file(QStringLiteral("taken/data.json/keep.txt"), "keep");
    h.exportTo(QUrl::fromLocalFile(version), occupied);
    EXPECT_TRUE(view->problem().startsWith(QStringLiteral("无法另存版本。 ")))
        << view->problem().toStdString();
    EXPECT_EQ(contentOf(occupied + QStringLiteral("/keep.txt")), QByteArray("keep"));
    // Looks beside the occupied name, in the folder where the staging copy was made.
    EXPECT_EQ(QDir(tree.path(QStringLiteral("taken")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("data.json")})
        << "no hidden copy is left behind";

    // A folder that is a file cannot take the copy.
    const QString blocked =
        tree.file(QStringLiteral("blocked"), "x") + QStringLiteral("/data.json");
    h.exportTo(QUrl::fromLocalFile(version), blocked);
    EXPECT_TRUE(view->problem().startsWith(QStringLiteral("无法另存版本。 ")));
    // The fixed sentence alone is not enough; a longer text shows that a reason follows it.
    EXPECT_GT(view->problem().size(), QStringLiteral("无法另存版本。 ").size());
    EXPECT_EQ(contentOf(tree.path(QStringLiteral("blocked"))), QByteArray("x"));
}

} // namespace

TEST_F(HistoryTest, PickersShowTheirRowsWholeOrKeepTheReasonInSight) {
    ArtifactLibrary::Item subject = item("Book.xlsx", true, 4);
    // Reasons of different lengths, so that some rows need more room than others. They are set
    // before history() hands the item to the panel.
    const QStringList reasons = {QStringLiteral("创建数据透视表"), QStringLiteral("编辑单元格"),
                                 QStringLiteral("编辑前"), QStringLiteral("任务后")};
    for (int i = 0; i < reasons.size(); ++i)
        subject.versions[i].reason = reasons[i];
    ArtifactHistoryView& h = history(subject);
    // A chosen comparison fills the second picker as well, so both can be measured below.
    h.pickEarlier(subject.versions[3].id);
    // Delivers the pending layout events; before that the widths would not be the final ones.
    QCoreApplication::sendPostedEvents();
    // The two limits below apply to the panel at this width.
    ASSERT_EQ(view->width(), ArtifactsView::idealWidth);

    for (VersionPicker* picker : {h.versionPicker(), h.earlierPicker()}) {
        // The widest each button may become, with separate limits for the two pickers.
        const int cap = picker == h.versionPicker() ? 245 : 235;
        EXPECT_LE(picker->width(), cap);
        for (int row = 0; row < picker->count(); ++row) {
            picker->setCurrentIndex(row);
            // `whole` is the row's full text and `shown` is what the button really paints, which
            // may be shortened.
            const QString whole = picker->currentText();
            const QString shown = picker->shownText();
            // Below its cap the button is as wide as its rows need; at the cap a row gives way
            // at its start, never its reason.
            if (picker->width() < cap)
                EXPECT_EQ(shown.toStdString(), whole.toStdString()) << picker->width();
            else if (whole != QStringLiteral("无")) {
                // Everything after the first separator is the reason: from "… 16:35:06 · 编辑前" it
                // takes "编辑前". The row "无" has no separator and is left out by the condition
                // above.
                EXPECT_TRUE(shown.endsWith(whole.section(QStringLiteral(" · "), 1)))
                    << shown.toStdString();
                // The shortened text must really fit into the button, not merely end in the right
                // words.
                EXPECT_LE(picker->fontMetrics().horizontalAdvance(shown), picker->width());
            }
        }

        // The list that opens is wide enough for every row.
        picker->showPopup();
        QAbstractItemView* list = picker->view();
        // Lets the opened list take its final size before it is measured.
        QCoreApplication::sendPostedEvents();
        for (int row = 0; row < picker->count(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            // The size hint includes the row's margins, so this asks for more than room for the
            // letters.
            EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(index).width())
                << picker->itemText(row).toStdString();
            EXPECT_GT(list->viewport()->width(),
                      list->fontMetrics().horizontalAdvance(picker->itemText(row)));
        }
        // Closed again so that the next picker is measured with no other list open.
        picker->hidePopup();
    }
}

TEST_F(HistoryTest, VersionRowsWriteTheirDateAsTheSessionLocaleDoes) {
    // The application's default locale is Chinese for Qt's own texts; the row still follows the
    // user's locale.
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    ArtifactLibrary::Version version;
    // An afternoon hour and a one-digit second show the fixed time form: 24 hours, with seconds,
    // padded to "16:35:06". Only the date part follows the system locale.
    version.date = QDateTime(QDate(2026, 12, 17), QTime(16, 35, 6));
    version.reason = QStringLiteral("编辑单元格");
    EXPECT_EQ(ArtifactHistoryView::rowText(version),
              QLocale::system().toString(QDate(2026, 12, 17), QLocale::ShortFormat) +
                  QStringLiteral(" 16:35:06 · 编辑单元格"));
    // The default locale belongs to the whole process, so later tests would otherwise run with the
    // Chinese one. A failed EXPECT does not leave the function, so this line is still reached.
    QLocale::setDefault(old);
}
