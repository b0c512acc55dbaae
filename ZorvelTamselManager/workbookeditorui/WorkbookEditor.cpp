/*
 * Assembles the bars, the grid and the stacked pages around one WorkbookEditorState and redraws
 * them from it. The widgets hand input to the state, the state emits `changed`, and sync() then
 * brings each child up to date. Reading starts when the editor is first shown, not when it is
 * built. The chart or pivot form and the file preview are children of the window, so the editor
 * follows them through QPointers and deletes them itself.
 */
#include "WorkbookEditor.h"

#include "ArtifactEmptyState.h"
#include "PlainText.h"
#include "ProjectArtifact.h"
#include "ProjectArtifactPreview.h"
#include "Sheets.h"
#include "WorkbookBuilderDialog.h"
#include "WorkbookEditorBars.h"
#include "WorkbookEditorState.h"
#include "WorkbookGrid.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// The initialisers depend on the declaration order in the class: m_state comes before the bars and
// the grid that take a reference to it, and m_area before the three pages created as its children.
WorkbookEditor::WorkbookEditor(const WorkbookEditorContext& context, FileOpener& opener,
                               SavePanel& savePanel, QWidget* parent)
    : QWidget(parent), m_opener(opener), m_savePanel(savePanel),
      m_state(new WorkbookEditorState(context.store, context.workspace, context.artifact, this)),
      m_toolbar(new WorkbookToolbar(*m_state, this)),
      m_editBar(new WorkbookEditBar(*m_state, this)), m_area(new QStackedWidget(this)),
      m_grid(new WorkbookGrid(*m_state, m_area)), m_progress(new QWidget(m_area)),
      m_emptyState(new ArtifactEmptyState(WorkbookEditorState::emptyStateTitle,
                                          QStringLiteral("tablecells"), std::nullopt, m_area)),
      m_navigation(new WorkbookNavigationBar(*m_state, this)),
      m_status(new WorkbookStatusLine(*m_state, this)) {
    setObjectName(QStringLiteral("WorkbookEditor"));

    auto* spinner = new QProgressBar(m_progress);
    // An equal minimum and maximum of 0 makes the bar show endless motion instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    auto* loading = new QVBoxLayout(m_progress);
    loading->addStretch(1);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addWidget(PlainText::label(QStringLiteral("正在读取工作簿"), m_progress), 0,
                       Qt::AlignHCenter);
    loading->addStretch(1);
    m_area->addWidget(m_grid);
    m_area->addWidget(m_progress);
    m_area->addWidget(m_emptyState);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbar);
    column->addWidget(divider(this));
    column->addWidget(m_editBar);
    column->addWidget(divider(this));
    column->addWidget(m_area, 1);
    column->addWidget(divider(this));
    column->addWidget(m_navigation);
    column->addWidget(m_status);

    connect(m_state, &WorkbookEditorState::changed, this, &WorkbookEditor::sync);
    connect(m_toolbar, &WorkbookToolbar::chartRequested, this,
            [this] { openBuilder(Builder::chart); });
    connect(m_toolbar, &WorkbookToolbar::pivotRequested, this,
            [this] { openBuilder(Builder::pivot); });
    connect(m_toolbar, &WorkbookToolbar::previewRequested, this, &WorkbookEditor::openPreview);
    // The state has announced nothing yet, so the widgets are brought in line with its initial
    // values here.
    sync();
}

WorkbookEditor::~WorkbookEditor() {
    // The sheets belong to the window, which outlives the editor: take them down with it.
    delete m_builder;
    // Both members are QPointers: a sheet that has already been deleted has set its pointer to
    // null, and deleting null does nothing.
    delete m_preview;
}

WorkbookEditorFactory WorkbookEditor::factory(FileOpener& opener, SavePanel& savePanel) {
    // The two services are captured by reference, so they must outlive the returned function as
    // well as the editors it makes.
    return [&opener, &savePanel](const WorkbookEditorContext& item, QWidget* parent) -> QWidget* {
        return new WorkbookEditor(item, opener, savePanel, parent);
    };
}

std::optional<WorkbookEditor::Builder> WorkbookEditor::builder() const {
    if (!m_builder)
        return std::nullopt;
    // The kind is read from the dialog's own form, so there is no second copy to keep in step.
    return m_builder->form().operation;
}

void WorkbookEditor::openBuilder(Builder operation) {
    // Returns without a message when a form exists already, the state is busy or has no page, or
    // the window has another sheet up.
    if (m_builder || !m_state->builderEnabled() || hasSheet(window()))
        return;
    // The form may outlive nothing: the editor deletes it, and its submit checks the state.
    QPointer<WorkbookEditorState> state(m_state);
    m_builder = new WorkbookBuilderDialog(
        m_state->openForm(operation),
        [state](const WorkbookEngine::Request& request) {
            if (state)
                state->save(request);
        },
        window());
    m_builder->setAttribute(Qt::WA_DeleteOnClose);
    // The size has to be settled before centring, which depends on it, and both come before open()
    // so that the form appears in its final place.
    m_builder->adjustSize();
    centreOnWindow(m_builder);
    m_builder->open();
}

void WorkbookEditor::openPreview() {
    const auto& url = m_state->artifact().url;
    // Unlike the form, the preview needs no page, so a file that could not be read as a workbook
    // can still be previewed. It does need a url, which is dereferenced below.
    if (m_preview || !url || !m_state->previewEnabled() || hasSheet(window()))
        return;
    // The live file as the last scan found it; the link rule is not applied again.
    m_preview =
        ProjectArtifactPreview::present(ProjectArtifact{*url}, window(), m_opener, m_savePanel);
    centreOnWindow(m_preview);
}

QWidget* WorkbookEditor::areaPage() const {
    return m_area->currentWidget();
}

// Runs on each `changed`, so the children's sync() methods must not send what they write back to
// the state as input, or one change would set off another.
void WorkbookEditor::sync() {
    m_toolbar->sync();
    m_editBar->sync();
    switch (m_state->area()) {
    case WorkbookEditorState::Area::grid:
        m_area->setCurrentWidget(m_grid);
        break;
    case WorkbookEditorState::Area::progress:
        m_area->setCurrentWidget(m_progress);
        break;
    case WorkbookEditorState::Area::emptyState:
        m_area->setCurrentWidget(m_emptyState);
        break;
    }
    // While a read or save runs the grid takes no clicks, so the selection cannot move under it.
    m_grid->setEnabled(!m_state->busy());
    m_grid->sync();
    m_navigation->sync();
    m_status->sync();
}

void WorkbookEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first appearance reads the workbook's first sheet from A1.
    if (!event->spontaneous() && !m_state->page() && !m_state->busy() && m_state->error().isEmpty())
        m_state->start();
}
