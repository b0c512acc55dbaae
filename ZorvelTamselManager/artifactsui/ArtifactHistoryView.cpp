/*
 * Turns the user's choice of one or two stored versions into a preview, a side-by-side view or a
 * table of workbook differences. Two picks and the results of the latest load are the state;
 * content() derives the page from them and sync() redraws the widgets to match. While the section
 * is active, a new pick runs load(), which clears the old results, asks the store for the stored
 * files and, for two workbook versions, for their differences. Picks made while it is inactive are
 * just drawn, and activate() loads them later. m_run numbers the loads, so an answer that comes
 * after a newer load, deactivate() or reset() is dropped.
 */
#include "ArtifactHistoryView.h"

#include "ArtifactCopy.h"
#include "ArtifactEmptyState.h"
#include "ArtifactStore.h"
#include "ArtifactsPanelRules.h"
#include "FilePreview.h"
#include "Fonts.h"
#include "PlainText.h"
#include "SavePanel.h"
#include "ShownDate.h"
#include "VersionPicker.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <exception>

namespace {

// The placeholder colour is read once, here, and stored as the label's own text colour.
QLabel* muted(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A caption above a preview, for the side-by-side view.
QWidget* pane(const QString& caption, FilePreview* preview, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* label = PlainText::label(caption, box);
    label->setFont(Fonts::ui(10));
    label->setContentsMargins(10, 0, 10, 0);
    column->addWidget(label);
    // Adding the preview to this layout makes it a child of the box; it was created under the
    // splitter, which should hold the captioned box instead.
    column->addWidget(preview, 1);
    return box;
}

QString failureText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace

// Members are initialised in the order the header declares them, not the order written here.
// Several serve as parents for later ones (m_main for the pickers, m_content for the pages,
// m_differences for the table, m_split for the two previews), so each parent must stay declared
// before its children.
ArtifactHistoryView::ArtifactHistoryView(ArtifactStore& store, const ArtifactWorkspace& workspace,
                                         SavePanel& savePanel, QWidget* parent)
    : QWidget(parent), m_store(store), m_workspace(workspace), m_savePanel(savePanel),
      m_outer(new QStackedWidget(this)),
      m_emptyState(new ArtifactEmptyState(QStringLiteral("没有已保存的版本"),
                                          QStringLiteral("clock"), std::nullopt, this)),
      m_main(new QWidget(this)), m_versionPicker(new VersionPicker(245, m_main)),
      m_earlierLabel(PlainText::label(QStringLiteral("对比版本"), m_main)),
      m_earlierPicker(new VersionPicker(235, m_main)),
      m_export(new QPushButton(QStringLiteral("另存版本…"), m_main)),
      m_content(new QStackedWidget(m_main)), m_nothing(new QWidget(m_content)),
      m_progress(new QWidget(m_content)), m_differences(new QWidget(m_content)),
      m_headline(PlainText::label(QString(), m_differences)),
      m_table(new QTableWidget(0, 4, m_differences)), m_tableSpace(new QWidget(m_differences)),
      m_single(new FilePreview(m_content)), m_split(new QSplitter(Qt::Horizontal, m_content)),
      m_left(new FilePreview(m_split)), m_right(new FilePreview(m_split)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_outer);
    m_outer->addWidget(m_emptyState);
    m_outer->addWidget(m_main);

    QLabel* versionLabel = PlainText::label(QStringLiteral("预览版本"), m_main);
    m_versionPicker->setAccessibleName(QStringLiteral("预览版本"));
    m_earlierPicker->setAccessibleName(QStringLiteral("对比版本"));
    // Keeps Enter from pressing this button when the view sits in a dialog.
    m_export->setAutoDefault(false);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto pair = [&](QLabel* label, QComboBox* picker) {
        auto* both = new QHBoxLayout;
        both->setSpacing(6);
        label->setBuddy(picker);
        both->addWidget(label);
        both->addWidget(picker);
        row->addLayout(both);
    };
    pair(versionLabel, m_versionPicker);
    pair(m_earlierLabel, m_earlierPicker);
    row->addStretch(1);
    row->addWidget(m_export);

    // The content area.
    auto* busy = new QProgressBar(m_progress);
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar, as the comparison reports
    // no progress to display.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(120);
    auto* progressColumn = new QVBoxLayout(m_progress);
    progressColumn->addStretch(1);
    progressColumn->addWidget(busy, 0, Qt::AlignHCenter);
    QLabel* comparingText = PlainText::label(QStringLiteral("正在对比版本"), m_progress);
    progressColumn->addWidget(comparingText, 0, Qt::AlignHCenter);
    progressColumn->addStretch(1);

    m_headline->setFont(Fonts::ui(13, QFont::DemiBold));
    QLabel* note =
        muted(PlainText::label(QStringLiteral("图表与格式可以在版本预览中查看。"), m_differences));
    note->setFont(Fonts::ui(10));
    m_table->setHorizontalHeaderLabels({QStringLiteral("工作表"), QStringLiteral("位置"),
                                        QStringLiteral("对比版本"), QStringLiteral("所选版本")});
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setAccessibleName(QStringLiteral("版本差异"));
    auto* differences = new QVBoxLayout(m_differences);
    differences->setContentsMargins(12, 12, 12, 12);
    differences->setSpacing(8);
    differences->addWidget(m_headline);
    differences->addWidget(note);
    differences->addWidget(m_table, 1);
    // This blank widget has the same stretch as the table and is shown when the table is hidden,
    // so the headline and note stay at the top instead of spreading over the page.
    differences->addWidget(m_tableSpace, 1);

    m_split->addWidget(pane(QStringLiteral("对比版本"), m_left, m_split));
    m_split->addWidget(pane(QStringLiteral("所选版本"), m_right, m_split));
    auto* sideBySide = new QWidget(m_content);
    auto* sideColumn = new QVBoxLayout(sideBySide);
    sideColumn->setContentsMargins(0, 10, 0, 0);
    sideColumn->addWidget(m_split);

    // The order fixes the page indexes: sync() selects the single preview as 3 and the
    // side-by-side page as 4. A page inserted before those two would need both numbers changed.
    for (QWidget* page :
         {m_nothing, m_progress, m_differences, static_cast<QWidget*>(m_single), sideBySide})
        m_content->addWidget(page);

    auto* main = new QVBoxLayout(m_main);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addLayout(row);
    main->addWidget(divider(m_main));
    main->addWidget(m_content, 1);

    // Qt emits activated for a choice by the user and not for setCurrentIndex(), so refilling the
    // pickers in sync() does not come back here as a new pick. An empty id means no version.
    connect(m_versionPicker, &QComboBox::activated, this, [this](int index) {
        const QString id = m_versionPicker->itemData(index).toString();
        pickVersion(id.isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(id)));
    });
    connect(m_earlierPicker, &QComboBox::activated, this, [this](int index) {
        const QString id = m_earlierPicker->itemData(index).toString();
        pickEarlier(id.isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(id)));
    });
    connect(m_export, &QPushButton::clicked, this, &ArtifactHistoryView::exportPicked);
    sync();
}

QString ArtifactHistoryView::rowText(const ArtifactLibrary::Version& version) {
    return ShownDate::text(version.date) + QStringLiteral(" · ") + version.reason;
}

QString ArtifactHistoryView::headline(const WorkbookEngine::Result& result) {
    // A missing total counts as 0 and gives the "no differences" text. With a total of 250 and 200
    // listed changes, the text names 250 changes and adds that the first 200 are shown; with 200
    // of 200 the second part is left out.
    const qint64 total = result.total.value_or(0);
    const qint64 count = result.changes ? result.changes->size() : 0;
    if (total == 0)
        return QStringLiteral("没有单元格值或公式差异");
    // Plain digits, without grouping.
    QString text = QString::number(total) + QStringLiteral(" 处单元格或工作表变化");
    if (count < total)
        text += QStringLiteral("，显示前 ") + QString::number(count) + QStringLiteral(" 处");
    return text;
}

// The pointer leads into m_item's own list and is good only until setItem() replaces the item.
// load() therefore copies the versions it needs before it waits for anything.
const ArtifactLibrary::Version* ArtifactHistoryView::find(const std::optional<QUuid>& id) const {
    if (!m_item || !id)
        return nullptr;
    for (const ArtifactLibrary::Version& version : m_item->versions) {
        if (version.id == *id)
            return &version;
    }
    return nullptr;
}

std::optional<FilePreview::Label> ArtifactHistoryView::label(const std::optional<QUuid>& id) const {
    const ArtifactLibrary::Version* version = find(id);
    if (!version || !m_item)
        return std::nullopt;
    return FilePreview::Label{ArtifactsPanel::fileName(m_item->path), version->date};
}

// Both choices are kept even if the new list lacks them. activate() replaces such a picked
// version, and find() treats an unknown id as no version.
void ArtifactHistoryView::setItem(const ArtifactLibrary::Item& item) {
    m_item = item;
    sync();
}

void ArtifactHistoryView::activate() {
    m_active = true;
    // A choice that the item still holds survives leaving and reopening the section. Otherwise the
    // first version in the list is taken, or none if the list is empty.
    if (!find(m_version)) {
        m_version = m_item && !m_item->versions.isEmpty()
                        ? std::optional<QUuid>(m_item->versions.constFirst().id)
                        : std::nullopt;
        // The replacement may be the very version set for comparison. If the old pick is gone and
        // the first version A was the earlier choice, A becomes the pick and the comparison is
        // cleared, so A is not compared with itself.
        if (m_earlier == m_version)
            m_earlier.reset();
    }
    load();
}

void ArtifactHistoryView::deactivate() {
    m_active = false;
    // The store call itself is not cancelled; the changed number makes the waiting load find that
    // it is no longer current.
    ++m_run;
}

// Redraws with no version picked but loads nothing. The item stays until setItem() brings another,
// and a later activate() picks from the item held then.
void ArtifactHistoryView::reset() {
    ++m_run;
    m_version.reset();
    m_earlier.reset();
    resetComparison();
    sync();
}

void ArtifactHistoryView::pickVersion(const std::optional<QUuid>& id) {
    if (id == m_version)
        return;
    m_version = id;
    // The same version cannot stand on both sides. With A picked and B set for comparison, picking
    // B leaves B alone with no comparison.
    if (m_earlier && m_earlier == m_version)
        m_earlier.reset();
    if (m_active)
        load();
    else
        sync();
}

// Going back to the "无" row arrives here as no id; while active, the reload then shows the picked
// version by itself.
void ArtifactHistoryView::pickEarlier(const std::optional<QUuid>& id) {
    if (id == m_earlier)
        return;
    m_earlier = id;
    if (m_active)
        load();
    else
        sync();
}

// Forgets what was loaded but not what was chosen. Callers redraw afterwards; with these fields
// cleared content() gives the blank page.
void ArtifactHistoryView::resetComparison() {
    m_difference.reset();
    m_pickedURL.reset();
    m_earlierURL.reset();
    m_comparing = false;
}

void ArtifactHistoryView::load() {
    // Taking a new number first outdates any load still waiting, so two quick picks cannot let the
    // slower, older answer overwrite the newer one.
    const int run = ++m_run;
    resetComparison();
    const ArtifactLibrary::Version* picked = find(m_version);
    if (!picked || !m_item) {
        sync();
        return;
    }
    // An earlier choice that the item no longer holds is treated as no comparison, and the picked
    // version is shown alone.
    const ArtifactLibrary::Version* other = find(m_earlier);
    std::optional<ArtifactLibrary::Version> compared;
    if (other)
        compared = *other;
    // Takes the previous preview and the export button off the screen while the new files are
    // being fetched.
    sync();
    // The lambda captures nothing because its closure is gone after this statement, while the
    // coroutine may still be waiting. Everything it needs is passed as a parameter and so kept in
    // the coroutine's frame. The view is held through a QPointer because it may be deleted
    // meanwhile; the store is a plain pointer and must outlive the load.
    [](QPointer<ArtifactHistoryView> self, int run, ArtifactStore* store,
       ArtifactLibrary::Version picked, std::optional<ArtifactLibrary::Version> compared,
       QString path, ArtifactWorkspace workspace) -> QCoro::Task<> {
        // A run that a newer choice replaced, or whose view went away, applies nothing.
        auto current = [&] { return self && self->m_run == run; };
        QUrl pickedURL;
        std::optional<QUrl> comparedURL;
        try {
            pickedURL = co_await store->versionURL(picked, path, workspace);
            if (compared && current())
                comparedURL = co_await store->versionURL(*compared, path, workspace);
        } catch (const std::exception& error) {
            // If either file cannot be fetched, neither URL is stored: the page stays blank and
            // the footer gets the reason. A dropped load reports nothing.
            if (current())
                emit self->problem(ArtifactsPanel::comparisonProblem + failureText(error));
            co_return;
        }
        if (!current())
            co_return;
        self->m_pickedURL = pickedURL;
        self->m_earlierURL = comparedURL;
        // One version is ready to show as it is, and so are two files that are not workbooks,
        // which go side by side. Two workbook versions go on to the cell comparison.
        if (!comparedURL || !ArtifactsPanel::isWorkbook(path)) {
            self->sync();
            co_return;
        }
        // Both URLs are already set, but content() looks at this flag first, so the busy page
        // shows instead of the side-by-side view.
        self->m_comparing = true;
        self->sync();
        std::optional<WorkbookEngine::Result> result;
        QString failure;
        try {
            // The compared version goes first and the picked one second, in the same order as the
            // table's "对比版本" and "所选版本" columns.
            result = co_await store->compareWorkbooks(*comparedURL, pickedURL);
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
        // The view may have closed or the choice changed during the comparison, so this is checked
        // again before any member is touched or a failure is reported.
        if (!current())
            co_return;
        self->m_comparing = false;
        if (result)
            self->m_difference = std::move(result);
        else
            emit self->problem(ArtifactsPanel::comparisonProblem + failure);
        // After a failed comparison m_difference is still empty while both URLs are set, so this
        // redraw falls back to showing the two workbooks side by side.
        self->sync();
    }(this, run, &m_store, *picked, compared, m_item->path, m_workspace);
}

// The order of the tests matters. Both URLs remain set during and after a workbook comparison, so
// the busy flag and the result must be tested before them.
ArtifactHistoryView::Content ArtifactHistoryView::content() const {
    if (m_comparing)
        return Content::progress;
    if (m_difference)
        return Content::differences;
    if (m_pickedURL && !m_earlierURL)
        return Content::single;
    if (m_pickedURL && m_earlierURL)
        return Content::sideBySide;
    return Content::nothing;
}

QList<FilePreview*> ArtifactHistoryView::previews() const {
    switch (content()) {
    case Content::single:
        return {m_single};
    case Content::sideBySide:
        return {m_left, m_right};
    default:
        return {};
    }
}

void ArtifactHistoryView::exportPicked() {
    if (!m_pickedURL || !m_item)
        return;
    // A copy of the URL goes with the request, so picking another version while the save panel is
    // open does not change which file is saved.
    const QUrl stored = *m_pickedURL;
    // The panel is a child of this view: once the view is gone it never answers.
    m_savePanel.choose(
        this, ArtifactsPanel::fileName(m_item->path),
        [this, stored](const QString& destination) { exportTo(stored, destination); });
}

void ArtifactHistoryView::exportTo(const QUrl& stored, const QString& destination) {
    try {
        ArtifactCopy::save(stored.toLocalFile(), destination);
    } catch (const std::exception& error) {
        emit problem(ArtifactsPanel::exportProblem + failureText(error));
    }
}

// Rebuilds both lists from the item and the choices. The blockers keep the index changes caused by
// clearing and refilling from being signalled as changes.
void ArtifactHistoryView::syncPickers() {
    const QSignalBlocker quietVersion(m_versionPicker);
    const QSignalBlocker quietEarlier(m_earlierPicker);
    m_versionPicker->clear();
    m_earlierPicker->clear();
    m_earlierPicker->addItem(QStringLiteral("无"), QString());
    const QList<ArtifactLibrary::Version> versions =
        m_item ? m_item->versions : QList<ArtifactLibrary::Version>{};
    for (const ArtifactLibrary::Version& version : versions) {
        // Reasons and dates are shown as text, whatever characters they hold.
        m_versionPicker->addItem(rowText(version), version.id.toString());
        // The picked version is left out of the comparison list: with versions A, B and C and B
        // picked, the rows are "无", A and C.
        if (!m_version || version.id != *m_version)
            m_earlierPicker->addItem(rowText(version), version.id.toString());
    }
    m_versionPicker->setCurrentIndex(m_version ? m_versionPicker->findData(m_version->toString())
                                               : -1);
    // findData() gives -1 for an id that has no row; this is raised to 0, the "无" row, so the
    // picker does not appear blank.
    m_earlierPicker->setCurrentIndex(
        m_earlier ? std::max(0, m_earlierPicker->findData(m_earlier->toString())) : 0);
    const bool two = versions.size() >= 2;
    m_earlierLabel->setVisible(two);
    m_earlierPicker->setVisible(two);
}

void ArtifactHistoryView::syncDifferences() {
    if (!m_difference)
        return;
    m_headline->setText(headline(*m_difference));
    const QList<WorkbookEngine::Change> changes =
        m_difference->changes.value_or(QList<WorkbookEngine::Change>{});
    // Sets the row count to the new result, which drops surplus rows from an earlier one.
    // setItem() below hands each cell to the table, which deletes the item it replaces.
    m_table->setRowCount(int(changes.size()));
    for (int row = 0; row < changes.size(); ++row) {
        const WorkbookEngine::Change& change = changes[row];
        const QString cells[] = {change.sheet, change.cell, change.before, change.after};
        for (int column = 0; column < 4; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_table->setVisible(!changes.isEmpty());
    m_tableSpace->setVisible(changes.isEmpty());
}

// Draws the whole view from the fields and starts no loading, so any change of state can end with
// this call.
void ArtifactHistoryView::sync() {
    const bool empty = !m_item || m_item->versions.isEmpty();
    m_outer->setCurrentWidget(empty ? m_emptyState : m_main);
    syncPickers();
    // Export copies the stored file, so the button appears once its URL is known, not as soon as a
    // version is picked.
    m_export->setVisible(m_pickedURL.has_value());
    switch (content()) {
    case Content::nothing:
        m_content->setCurrentWidget(m_nothing);
        break;
    case Content::progress:
        m_content->setCurrentWidget(m_progress);
        break;
    case Content::differences:
        syncDifferences();
        m_content->setCurrentWidget(m_differences);
        break;
    case Content::single:
        // The URLs can be read without a check here and below, because content() gives these two
        // pages only when the ones they use are set.
        m_single->setUrl(*m_pickedURL, label(m_version));
        m_content->setCurrentIndex(3);
        break;
    case Content::sideBySide:
        m_left->setUrl(*m_earlierURL, label(m_earlier));
        m_right->setUrl(*m_pickedURL, label(m_version));
        m_content->setCurrentIndex(4);
        break;
    }
}
