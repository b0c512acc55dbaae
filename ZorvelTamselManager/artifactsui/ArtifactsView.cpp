/*
 * Builds the artifacts panel and keeps its widgets in step with a few members: the last inventory,
 * the selected path, the section, the problem text and the refreshing flag. Input from the list,
 * the section buttons or the store changes those members first and then reaches sync(), which
 * works down through syncDetail() and syncSection() to the editor and the preview. Scans run in
 * the refresh() coroutine, which gives way while the store works and applies the result only if
 * the panel still exists.
 */
#include "ArtifactsView.h"

#include "ArtifactFeedbackForm.h"
#include "ArtifactFileList.h"
#include "ArtifactHistoryView.h"
#include "ArtifactEmptyState.h"
#include "ArtifactPreviewPane.h"
#include "ArtifactStore.h"
#include "FileOpener.h"
#include "Fonts.h"
#include "PlainText.h"
#include "SavePanel.h"
#include "Sheets.h"
#include "Symbols.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

QFrame* line(Qt::Orientation orientation, QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    return divider;
}

void setColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QColor secondary(const QWidget* widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

// Buttons in the panel never act on Return: a field's Return must not press anything here.
QPushButton* button(const QString& text, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setAutoDefault(false);
    made->setDefault(false);
    return made;
}

} // namespace

// makeDetail() has to run before the connection to m_history, and all the builders before sync(),
// which uses their widgets without null checks.
ArtifactsView::ArtifactsView(const ArtifactWorkspace& workspace, Feedback feedback,
                             Services services, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_feedbackCallback(std::move(feedback)),
      m_services(std::move(services)) {
    setObjectName(QStringLiteral("ArtifactsView"));
    setMinimumSize(minimumWidth, minimumHeight);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(makeSidebar());
    body->addWidget(line(Qt::Vertical, this));
    body->addWidget(makeDetail(), 1);

    // The divider and the text share one container, so hiding m_footerArea removes both and leaves
    // no stray line at the bottom.
    m_footerArea = new QWidget(this);
    m_footer = new QLabel(m_footerArea);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setFont(Fonts::ui(11));
    m_footer->setWordWrap(true);
    auto* footer = new QVBoxLayout(m_footerArea);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    footer->addWidget(line(Qt::Horizontal, m_footerArea));
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(8, 8, 8, 8);
    inset->addWidget(m_footer);
    footer->addLayout(inset);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(line(Qt::Horizontal, this));
    column->addLayout(body, 1);
    column->addWidget(m_footerArea);

    connect(m_history, &ArtifactHistoryView::problem, this, &ArtifactsView::setProblem);
    // The signal carries the workspace that was saved, so a save made in another one is passed
    // over. With the panel as context object, the connection ends when the panel is destroyed.
    connect(m_services.store, &ArtifactStore::workbookSaved, this,
            [this](const ArtifactWorkspace& saved) {
                if (saved == m_workspace)
                    didSave();
            });
    sync();
    // The task is not awaited: the coroutine marks the panel busy within this call and delivers
    // its outcome later through the members and sync().
    refresh(true, m_firstRefresh.get_token());
}

// Asks the first scan to stop. Refreshes started by the button or by a save carry an empty token;
// for them, and for a first scan that finishes anyway, the QPointer check in refresh() keeps the
// result away from a destroyed panel.
ArtifactsView::~ArtifactsView() {
    m_firstRefresh.request_stop();
}

QWidget* ArtifactsView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);

    auto* symbol = new QLabel(header);
    symbol->setPixmap(
        Symbols::icon(QStringLiteral("tray.full"), palette().color(QPalette::Highlight))
            .pixmap(20, 20));
    row->addWidget(symbol);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = PlainText::label(QStringLiteral("项目成果"), header);
    title->setFont(Fonts::ui(17, QFont::DemiBold));
    const QString folder = m_workspace.root.toLocalFile();
    // SectionSkipEmpty ignores the empty piece after a trailing slash: "/work/demo" and
    // "/work/demo/" both give "demo".
    QLabel* project =
        PlainText::label(folder.section(u'/', -1, -1, QString::SectionSkipEmpty), header);
    project->setObjectName(QStringLiteral("projectName"));
    project->setFont(Fonts::ui(10));
    setColour(project, secondary(this));
    titles->addWidget(title);
    titles->addWidget(project);
    row->addLayout(titles);
    row->addStretch(1);

    m_headerProgress = new QProgressBar(header);
    m_headerProgress->setRange(0, 0);
    m_headerProgress->setTextVisible(false);
    m_headerProgress->setFixedSize(48, 10);
    row->addWidget(m_headerProgress);

    m_refresh = button(QStringLiteral("刷新成果"), header);
    m_done = button(QStringLiteral("完成"), header);
    row->addWidget(m_refresh);
    row->addWidget(m_done);
    // The user's refresh reads the shown file anew too: it may have changed under the same name
    // without a save the panel heard of (one whose version could not be recorded, say).
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // The new revision has to be set before refresh(): the sync() at its start compares the
        // preview key, so a preview on show is rebuilt at once and not only when the scan ends.
        m_previewRevision = QUuid::createUuid();
        refresh(true);
    });
    connect(m_done, &QPushButton::clicked, this, &ArtifactsView::dismissRequested);
    return header;
}

QWidget* ArtifactsView::makeSidebar() {
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QLabel* heading = PlainText::label(QStringLiteral("文件"), sidebar);
    heading->setFont(Fonts::ui(10, QFont::DemiBold));
    heading->setContentsMargins(13, 13, 13, 8);
    setColour(heading, secondary(this));
    column->addWidget(heading);

    m_empty = PlainText::label(QStringLiteral("这个项目还没有可预览的成果。"), sidebar);
    m_empty->setFont(Fonts::ui(12));
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(13, 13, 13, 13);
    setColour(m_empty, secondary(this));
    column->addWidget(m_empty);

    m_list = new ArtifactFileList(sidebar);
    column->addWidget(m_list, 1);
    column->addStretch(0);
    connect(m_list, &ArtifactFileList::chosen, this, [this](const QString& path) { select(path); });
    return sidebar;
}

QWidget* ArtifactsView::makeDetail() {
    m_detail = new QStackedWidget(this);

    m_loading = new QWidget(m_detail);
    auto* loading = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loading->addStretch(1);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addWidget(PlainText::label(QStringLiteral("正在整理项目成果"), m_loading), 0,
                       Qt::AlignHCenter);
    loading->addStretch(1);

    m_emptyState =
        new ArtifactEmptyState(QStringLiteral("选择成果文件"),
                               QStringLiteral("doc.text.magnifyingglass"), std::nullopt, m_detail);

    m_itemPage = new QWidget(m_detail);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);

    auto* picker = new QWidget(m_itemPage);
    picker->setAccessibleName(QStringLiteral("成果视图"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_sections = new QButtonGroup(picker);
    m_sections->setExclusive(true);
    for (Section section : {Section::preview, Section::edit, Section::history}) {
        auto* segment = new QToolButton(picker);
        segment->setText(ArtifactsPanel::title(section));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The button ids are the enum's own values, 0 for preview, 1 for edit and 2 for history,
        // so the toggle handler can cast an id back to a Section and sectionButton() can look a
        // button up by it.
        m_sections->addButton(segment, int(section));
        segments->addWidget(segment);
    }
    // Toggled, not clicked: a screen reader's toggle action checks a segment without a click.
    connect(m_sections, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // One change in an exclusive group is reported for the segment switched off as well as for
        // the one switched on; only the latter is a choice.
        if (checked)
            setSection(Section(id));
    });
    header->addWidget(picker);
    header->addSpacing(8);
    header->addStretch(1);

    m_reveal = new QToolButton(m_itemPage);
    m_reveal->setIcon(
        Symbols::icon(QStringLiteral("folder"), palette().color(QPalette::ButtonText)));
    m_reveal->setAccessibleName(QStringLiteral("在文件管理器中显示"));
    m_reveal->setToolTip(QStringLiteral("在文件管理器中显示"));
    m_feedback = button(QStringLiteral("提修改意见"), m_itemPage);
    header->addWidget(m_reveal);
    header->addWidget(m_feedback);
    connect(m_reveal, &QToolButton::clicked, this, &ArtifactsView::reveal);
    connect(m_feedback, &QPushButton::clicked, this, &ArtifactsView::requestFeedback);

    m_sectionStack = new QStackedWidget(m_itemPage);
    m_previewHost = new QWidget(m_sectionStack);
    auto* previewColumn = new QVBoxLayout(m_previewHost);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    m_missing =
        new ArtifactEmptyState(QStringLiteral("原文件已移动或移除"), QStringLiteral("doc"),
                               QStringLiteral("可以在版本历史查看本机备份。"), m_previewHost);
    previewColumn->addWidget(m_missing);
    m_editorHost = new QWidget(m_sectionStack);
    auto* editorColumn = new QVBoxLayout(m_editorHost);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    m_history = new ArtifactHistoryView(*m_services.store, m_workspace, *m_services.savePanel,
                                        m_sectionStack);
    m_sectionStack->addWidget(m_previewHost);
    m_sectionStack->addWidget(m_editorHost);
    m_sectionStack->addWidget(m_history);

    auto* itemColumn = new QVBoxLayout(m_itemPage);
    itemColumn->setContentsMargins(0, 0, 0, 0);
    itemColumn->setSpacing(0);
    itemColumn->addLayout(header);
    itemColumn->addWidget(line(Qt::Horizontal, m_itemPage));
    itemColumn->addWidget(m_sectionStack, 1);

    m_detail->addWidget(m_loading);
    m_detail->addWidget(m_emptyState);
    m_detail->addWidget(m_itemPage);
    return m_detail;
}

// Looks the item up by path on each call. The pointer leads into m_inventory, so it must not be
// kept across a refresh, which replaces the list. Null means that no scan has succeeded yet,
// nothing is selected, or the path is not in the list.
const ArtifactLibrary::Item* ArtifactsView::current() const {
    if (!m_inventory || !m_selected)
        return nullptr;
    for (const ArtifactLibrary::Item& item : m_inventory->items) {
        if (item.path == *m_selected)
            return &item;
    }
    return nullptr;
}

QList<ArtifactsView::Section> ArtifactsView::offeredSections() const {
    const ArtifactLibrary::Item* item = current();
    if (!item)
        return {};
    return ArtifactsPanel::sections(*item, bool(m_services.editor));
}

QToolButton* ArtifactsView::sectionButton(Section section) const {
    return qobject_cast<QToolButton*>(m_sections->button(int(section)));
}

ArtifactPreviewPane* ArtifactsView::previewPane() const {
    return m_previewPane;
}

ArtifactFeedbackForm* ArtifactsView::feedbackForm() const {
    return m_form;
}

QWidget* ArtifactsView::editor() const {
    return m_editor;
}

QWidget* ArtifactsView::detailPage() const {
    return m_detail->currentWidget();
}

QWidget* ArtifactsView::sectionPage() const {
    return m_sectionStack->currentWidget();
}

// Marks the panel busy, waits for the store, then keeps either the inventory or the problem text
// and syncs again. The busy flag is set before the wait, so a call that comes in meanwhile returns
// at once; it is dropped, not queued.
QCoro::Task<> ArtifactsView::refresh(bool capture, std::stop_token stop) {
    if (m_refreshing)
        co_return;
    m_refreshing = true;
    m_problem.clear();
    sync();

    // The panel may close while the store works: its state is touched only while it lives.
    QPointer<ArtifactsView> self(this);
    ArtifactStore* store = m_services.store;
    std::optional<QString> reason;
    // The reason stays empty when `capture` is false, which is how scan() learns that nothing is
    // to be recorded.
    if (capture)
        reason = QStringLiteral("成果扫描");
    std::optional<ArtifactLibrary::Inventory> result;
    QString failure;
    try {
        result = co_await store->scan(m_workspace, reason, std::move(stop));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Null once the panel has been destroyed during the wait. Success and failure have so far
    // touched local variables only, and nothing that uses a member may move between the wait and
    // this test.
    if (!self)
        co_return;
    if (result) {
        // The new inventory goes in first because offeredSections() below reads it.
        m_inventory = std::move(result);
        applySelection(ArtifactsPanel::selectionAfter(m_selected, *m_inventory));
        // The editor's item may have lost its live file: there is no editor section left to
        // show, so the preview takes its place.
        if (m_section == Section::edit && !offeredSections().contains(Section::edit))
            m_section = Section::preview;
    } else {
        // Inventory and selection stay as they were, so a failed scan leaves the previous list on
        // screen with the error in the footer.
        m_problem = ArtifactsPanel::scanProblem + failure;
    }
    m_refreshing = false;
    sync();
}

// Another item starts at its preview with a reset history. An unchanged path returns early, so a
// rescan that still finds "out/a.xlsx" leaves its history view or editor open. The widgets are not
// updated here; both callers sync afterwards.
void ArtifactsView::applySelection(const std::optional<QString>& path) {
    if (path == m_selected)
        return;
    m_selected = path;
    m_section = Section::preview;
    m_history->reset();
}

void ArtifactsView::select(const std::optional<QString>& path) {
    applySelection(path);
    sync();
}

void ArtifactsView::setSection(Section section) {
    if (!offeredSections().contains(section)) {
        // The refused segment may already be checked at this point; sync() puts the mark back on
        // the section really shown.
        sync();
        return;
    }
    m_section = section;
    sync();
}

void ArtifactsView::reveal() {
    const ArtifactLibrary::Item* item = current();
    if (item && item->url)
        m_services.opener->reveal(*item->url);
}

// Allows one form at a time: m_form is a QPointer and turns null when the form deletes itself
// after closing, which lets the next call through. An item without a live file is refused, in line
// with the disabled button.
void ArtifactsView::requestFeedback() {
    const ArtifactLibrary::Item* item = current();
    if (!item || !item->url || m_form)
        return;
    m_dismissAfterFeedback = false;
    m_form = new ArtifactFeedbackForm(
        item->path, [this](const QString& comment) { submitFeedback(comment); }, window());
    m_form->setAttribute(Qt::WA_DeleteOnClose);
    // However the form goes away, a handed-back request closes the panel after it.
    connect(m_form, &QDialog::finished, this, [this] {
        if (m_dismissAfterFeedback)
            emit dismissRequested();
    });
    centreOnWindow(m_form);
    m_form->open();
}

// Runs from the form's callback. The flag must be set before accept(), because accept() emits
// finished(), and the handler connected in requestFeedback() reads the flag there to decide
// whether the panel closes too.
void ArtifactsView::submitFeedback(const QString& comment) {
    const ArtifactLibrary::Item* item = current();
    if (!item || !m_form)
        return;
    m_feedbackCallback(ArtifactsPanel::revisionRequest(item->path, m_section, comment));
    m_dismissAfterFeedback = true;
    m_form->accept();
}

void ArtifactsView::didSave() {
    m_previewRevision = QUuid::createUuid();
    refresh(false);
}

void ArtifactsView::setProblem(const QString& text) {
    m_problem = text;
    sync();
}

// Writes the state into the widgets whatever has changed, so callers need not say what to update.
// It can run often: the preview pane, the editor and the history's activation are guarded further
// down and are not redone without cause.
void ArtifactsView::sync() {
    m_headerProgress->setVisible(m_refreshing);
    // Refreshing by hand is off while the edit section is shown; didSave() calls refresh()
    // directly and is not held back by this.
    m_refresh->setEnabled(!m_refreshing && m_section != Section::edit);

    // A missing inventory is not an empty one: until a scan has succeeded, both this notice and
    // the list stay hidden.
    m_empty->setVisible(m_inventory && m_inventory->items.isEmpty());
    m_list->setVisible(m_inventory.has_value());
    m_list->showItems(m_inventory ? m_inventory->items : QList<ArtifactLibrary::Item>{},
                      m_selected);

    const std::optional<ArtifactsPanel::Footer> footer =
        ArtifactsPanel::footer(m_problem, m_inventory);
    m_footerArea->setVisible(footer.has_value());
    if (footer) {
        m_footer->setText(footer->text);
        setColour(m_footer, footer->error ? QColor(Qt::red) : secondary(this));
    }
    syncDetail();
}

// A selected item keeps its page during a rescan, so only the header shows the activity; the
// progress page is for a scan with nothing selected. syncSection() runs without an item too,
// because losing the item must also remove the editor and deactivate the history.
void ArtifactsView::syncDetail() {
    const ArtifactLibrary::Item* item = current();
    if (!item) {
        m_detail->setCurrentWidget(m_refreshing ? m_loading : m_emptyState);
        syncSection();
        return;
    }
    m_detail->setCurrentWidget(m_itemPage);
    const QList<Section> offered = offeredSections();
    for (Section section : {Section::preview, Section::edit, Section::history}) {
        QToolButton* segment = sectionButton(section);
        const QSignalBlocker quiet(segment);
        segment->setVisible(offered.contains(section));
        segment->setChecked(section == m_section);
    }
    m_reveal->setVisible(item->url.has_value());
    m_feedback->setEnabled(item->url.has_value());
    syncSection();
}

void ArtifactsView::syncSection() {
    const ArtifactLibrary::Item* item = current();
    const bool history = item && m_section == Section::history;
    if (item)
        m_history->setItem(*item);
    // m_historyActive remembers the last call, so activate() and deactivate() alternate: ten syncs
    // in the history section activate it once. The item is set above, before activation, so the
    // history starts on the right one.
    if (history && !m_historyActive) {
        m_historyActive = true;
        m_history->activate();
    } else if (!history && m_historyActive) {
        m_historyActive = false;
        m_history->deactivate();
    }
    syncEditor();
    syncPreview();
    if (!item)
        return;
    switch (m_section) {
    case Section::preview:
        m_sectionStack->setCurrentWidget(m_previewHost);
        break;
    case Section::edit:
        m_sectionStack->setCurrentWidget(m_editorHost);
        break;
    case Section::history:
        m_sectionStack->setCurrentWidget(m_history);
        break;
    }
}

// Builds a pane only when the key changes. Leaving the section keeps pane and key, so coming back
// to the same unchanged file shows it without building another.
void ArtifactsView::syncPreview() {
    const ArtifactLibrary::Item* item = current();
    if (!item || m_section != Section::preview)
        return;
    const bool live = item->url.has_value();
    // Has to come before the key test: if the first item shown has no live file, its key is empty
    // like the initial m_previewKey, and the function returns there.
    m_missing->setVisible(!live);
    const QString key =
        live ? item->path + u'\n' + item->url->toString() + u'\n' + m_previewRevision.toString()
             : QString();
    if (key == m_previewKey)
        return;
    m_previewKey = key;
    // Deleting the pane also clears the QPointer, so previewPane() returns null when the item has
    // no live file.
    delete m_previewPane;
    if (!live)
        return;
    m_previewPane = new ArtifactPreviewPane(*m_services.store, m_workspace, item->path, *item->url,
                                            m_previewHost);
    m_previewHost->layout()->addWidget(m_previewPane);
}

// Unlike the preview, the editor exists only while its section is shown: leaving deletes it, and
// returning builds a new one. Within the section an editor for the same path is kept, so the
// rescan after a save does not replace it.
void ArtifactsView::syncEditor() {
    const ArtifactLibrary::Item* item = current();
    const bool wanted = item && m_section == Section::edit && m_services.editor;
    if (!wanted || (m_editor && m_editorPath != item->path)) {
        delete m_editor;
        m_editorPath.clear();
    }
    if (!wanted || m_editor)
        return;
    const WorkbookEditorContext context{*m_services.store, m_workspace, *item};
    m_editor = m_services.editor(context, m_editorHost);
    // If the factory returns null, m_editor stays empty and the next sync() in this section asks
    // it again.
    m_editorPath = item->path;
    if (m_editor)
        m_editorHost->layout()->addWidget(m_editor);
}
