/*
 * Holds a workbook editor's state: one page of cells, the selection with an optional range anchor,
 * the edit fields and the status text. Loads and saves run as coroutines, one at a time behind
 * m_busy. A load, and a save that succeeded, go through loadPage(), whose result applyPage() puts
 * into the members. Each page read also brings the digest that the next save hands to the store.
 * The editor may be destroyed during a wait, so the QPointer is tested after each one before
 * members are touched.
 */
#include "WorkbookEditorState.h"

#include "ArtifactStore.h"

#include <algorithm>
#include <exception>

namespace {

// The engine's own failure carries a QString message; any other exception offers only what(), read
// here as UTF-8.
QString failureText(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const WorkbookEngine::Failure*>(&error))
        return failure->message();
    return QString::fromUtf8(error.what());
}

} // namespace

WorkbookEditorState::WorkbookEditorState(ArtifactStore& store, ArtifactWorkspace workspace,
                                         ArtifactLibrary::Item artifact, QObject* parent)
    : QObject(parent), m_store(store), m_workspace(std::move(workspace)),
      m_artifact(std::move(artifact)) {}

WorkbookEditorState::~WorkbookEditorState() = default;

void WorkbookEditorState::setContent(const QString& content) {
    m_content = content;
    emit changed();
}

void WorkbookEditorState::setKind(const QString& kind) {
    m_kind = kind;
    emit changed();
}

void WorkbookEditorState::setAddress(const QString& address) {
    m_address = address;
    emit changed();
}

// Callers set the error and message fields before this, so that the one changed() announces them
// together.
void WorkbookEditorState::setBusy(bool busy) {
    m_busy = busy;
    emit changed();
}

void WorkbookEditorState::load(const QString& sheet, qint64 row, qint64 column,
                               const QString& focus) {
    if (m_busy)
        return;
    m_error.clear();
    setBusy(true);
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine frame. Captures would live in the temporary lambda, which is gone once load()
    // returns at the first wait.
    [](QPointer<WorkbookEditorState> self, QString sheet, qint64 row, qint64 column,
       QString focus) -> QCoro::Task<> {
        QString failure;
        try {
            co_await loadPage(self, sheet, row, column, focus);
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
        if (!self)
            co_return;
        self->m_error = failure;
        self->setBusy(false);
    }(QPointer(this), sheet, row, column, focus);
}

// self must be alive on entry, since it is used before the first wait. Exceptions from the store
// pass through to the caller, which turns them into error text.
QCoro::Task<> WorkbookEditorState::loadPage(QPointer<WorkbookEditorState> self, QString sheet,
                                            qint64 row, qint64 column, QString focus) {
    // Near the sheet's edge the page moves back so that it stays full: a jump to row 1048570
    // starts the page at 1048537 and finds its row at index 33.
    const qint64 firstRow = std::min(row, WorkbookAddress::lastPageRow);
    const qint64 firstColumn = std::min(column, WorkbookAddress::lastPageColumn);
    const WorkbookEngine::Request request{.operation = QStringLiteral("read"),
                                          .sheet = sheet,
                                          .row = firstRow,
                                          .column = firstColumn};
    ArtifactStore& store = self->m_store;
    const ArtifactLibrary::WorkbookRead read =
        co_await store.readWorkbook(self->m_artifact.path, self->m_workspace, request);
    if (self)
        self->applyPage(read, firstRow, firstColumn, focus);
}

void WorkbookEditorState::applyPage(const ArtifactLibrary::WorkbookRead& read, qint64 row,
                                    qint64 column, const QString& focus) {
    m_page = read.result;
    ++m_pageRevision;
    m_digest = read.digest;
    // The anchor survives paging within a sheet, so a range can span pages; it is dropped when the
    // read returns another sheet or none.
    if (!read.result.sheet || *read.result.sheet != m_sheet)
        m_anchor.reset();
    m_sheet = read.result.sheet.value_or(QString());
    m_row = row;
    m_column = column;
    // The old selection is cleared even when the same page is read again; select() restores one
    // below if the focused cell is found.
    m_selected.clear();
    m_selectedPosition.reset();
    m_address = focus;

    // Splits the focus into letters and row, C12 into C and 12. An empty focus, as paging passes,
    // leaves ok false and selects nothing.
    qsizetype digit = 0;
    while (digit < focus.size() && !(focus[digit] >= u'0' && focus[digit] <= u'9'))
        ++digit;
    bool ok = false;
    const qint64 focusRow = digit < focus.size() ? focus.mid(digit).toLongLong(&ok) : 0;
    if (ok && m_page->rows && m_page->columns) {
        const QList<QList<WorkbookEngine::Cell>>& rows = *m_page->rows;
        const qint64 index = focusRow - row;
        const qsizetype j = m_page->columns->indexOf(focus.left(digit));
        // A row may hold fewer cells than there are columns, so its own length is checked too. A
        // focus not found on the page stays in the address field without being selected.
        if (index >= 0 && index < rows.size() && j >= 0 && j < rows[index].size()) {
            // select() emits changed() itself, hence the return before the emit below.
            select(focus, Position{focusRow, column + j}, rows[index][j]);
            return;
        }
    }
    emit changed();
}

void WorkbookEditorState::jump() {
    const auto parsed = WorkbookAddress::parse(m_address);
    // A refused address changes only the error; page, selection and typed text stay.
    if (const auto* refusal = std::get_if<QString>(&parsed)) {
        m_error = *refusal;
        emit changed();
        return;
    }
    const auto& target = std::get<WorkbookAddress::Address>(parsed);
    // The canonical name, so that "A01" is selected, shown and saved as A1.
    load(m_sheet, target.position.row, target.position.column, target.name);
}

void WorkbookEditorState::pageUp() {
    // From row 25 this asks for max(25 - 40, 1), which is row 1.
    load(m_sheet, std::max(m_row - WorkbookAddress::pageRows, qint64(1)), m_column, {});
}

void WorkbookEditorState::pageDown() {
    // No upper limit is needed here, because loadPage() caps the first row: paging past the end
    // shows the last full page again.
    load(m_sheet, m_row + WorkbookAddress::pageRows, m_column, {});
}

void WorkbookEditorState::pageLeft() {
    load(m_sheet, m_row, std::max(m_column - WorkbookAddress::pageColumns, qint64(1)), {});
}

void WorkbookEditorState::pageRight() {
    load(m_sheet, m_row, m_column + WorkbookAddress::pageColumns, {});
}

void WorkbookEditorState::select(const QString& name, Position position,
                                 const WorkbookEngine::Cell& cell, bool shift) {
    m_selected = name;
    m_address = name;
    // Must run before the position moves on: the first shift-click anchors the range at the cell
    // selected until now, and later ones keep that anchor. With no earlier selection the anchor
    // stays empty. A plain click leaves an existing anchor alone, so it moves the other corner of
    // the range.
    if (shift && !m_anchor)
        m_anchor = m_selectedPosition;
    m_selectedPosition = position;
    const QString formula = WorkbookAddress::formulaText(cell);
    // A cell with a formula is edited as the formula, not as its value. A cell with neither
    // formula nor editable text starts as text, whatever kind it reports.
    m_content = formula.isEmpty() ? cell.editable : formula;
    if (!formula.isEmpty())
        m_kind = QStringLiteral("formula");
    else if (!cell.editable.isEmpty())
        m_kind = cell.kind;
    else
        m_kind = QStringLiteral("text");
    emit changed();
}

// r and c count from 0 at the page's top left: with m_row 41, r = 2 in column C is C43. A short
// row gives nullopt for its absent cells.
std::optional<WorkbookEditorState::GridCell> WorkbookEditorState::gridCell(qsizetype r,
                                                                           qsizetype c) const {
    if (!m_page || !m_page->rows || !m_page->columns)
        return std::nullopt;
    const auto& rows = *m_page->rows;
    const auto& columns = *m_page->columns;
    if (r < 0 || r >= rows.size() || c < 0 || c >= columns.size() || c >= rows[r].size())
        return std::nullopt;
    const WorkbookEngine::Cell& cell = rows[r][c];
    return GridCell{columns[c] + QString::number(m_row + r), Position{m_row + r, m_column + c},
                    WorkbookAddress::displayText(cell), cell};
}

// Taking min and max on each axis makes it irrelevant which corner was chosen first. Without an
// anchor the rectangle is the selected cell alone.
bool WorkbookEditorState::isHighlighted(Position p) const {
    if (!m_selectedPosition)
        return false;
    const Position s = *m_selectedPosition;
    const Position a = m_anchor.value_or(s);
    return std::min(s.row, a.row) <= p.row && p.row <= std::max(s.row, a.row) &&
           std::min(s.column, a.column) <= p.column && p.column <= std::max(s.column, a.column);
}

// Anchor D9 and selection B2 give B2:D9. An anchor without a selection, as after paging, gives
// none.
std::optional<QString> WorkbookEditorState::highlightedRange() const {
    if (!m_anchor || !m_selectedPosition)
        return std::nullopt;
    const Position s = *m_selectedPosition;
    const Position a = *m_anchor;
    return WorkbookAddress::cellName({std::min(s.row, a.row), std::min(s.column, a.column)}) +
           u':' + WorkbookAddress::cellName({std::max(s.row, a.row), std::max(s.column, a.column)});
}

QString WorkbookEditorState::rangeButtonTitle() const {
    return m_anchor ? QStringLiteral("结束范围选择") : QStringLiteral("设为范围起点");
}

void WorkbookEditorState::toggleAnchor() {
    if (!m_selectedPosition)
        return;
    if (m_anchor)
        m_anchor.reset();
    else
        m_anchor = m_selectedPosition;
    emit changed();
}

// Writes to the selected cell, not to an address typed since; typed text becomes a selection only
// through jump().
void WorkbookEditorState::saveCell() {
    if (m_selected.isEmpty())
        return;
    save(WorkbookEngine::Request{.operation = QStringLiteral("edit"),
                                 .sheet = m_sheet,
                                 .cell = m_selected,
                                 .value = m_content,
                                 .kind = m_kind,
                                 .row = 1,
                                 .column = 1});
}

void WorkbookEditorState::save(const WorkbookEngine::Request& request) {
    // The digest comes from the last page read, so nothing can be saved before a read has
    // succeeded.
    if (m_busy || m_digest.isEmpty())
        return;
    m_error.clear();
    m_message.clear();
    setBusy(true);
    [](QPointer<WorkbookEditorState> self, WorkbookEngine::Request request) -> QCoro::Task<> {
        ArtifactStore& store = self->m_store;
        std::optional<WorkbookEngine::Result> result;
        QString failure;
        try {
            result = co_await store.updateWorkbook(self->m_artifact.path, self->m_workspace,
                                                   request, self->m_digest);
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
        // A save has reached the panel through the store already; an editor closed meanwhile,
        // by the panel or otherwise, has nothing left to show.
        if (!self)
            co_return;
        // A failed save leaves the page, the selection and the typed content as they are, so the
        // user's input is not lost.
        if (!result) {
            self->m_error = failure;
            self->setBusy(false);
            co_return;
        }
        QString sheet;
        qint64 row = 1;
        qint64 column = 1;
        QString focus;
        // An edit reloads the same page with the edited cell in focus. Other operations take the
        // result as a sheet name and open that sheet at row 1, column 1 with no focus.
        if (request.operation == u"edit") {
            self->m_message =
                QStringLiteral("版本已保留 · ") + result->result.value_or(QStringLiteral("已保存"));
            sheet = self->m_sheet;
            row = self->m_row;
            column = self->m_column;
            focus = request.cell;
        } else {
            self->m_message = QStringLiteral("已保存工作表「") +
                              result->result.value_or(QString()) +
                              QStringLiteral("」并保留旧版本。");
            sheet = result->result.value_or(self->m_sheet);
        }
        try {
            // The save has succeeded by now, and this read renews m_digest for the next one. If
            // the read fails, the success message stays set, but statusText() shows the error
            // first.
            co_await loadPage(self, sheet, row, column, focus);
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
        if (!self)
            co_return;
        self->m_error = failure;
        self->setBusy(false);
    }(QPointer(this), request);
}

QString WorkbookEditorState::contentPlaceholder() const {
    return m_kind == u"formula" ? QStringLiteral("=SUM(B2:B5)") : QStringLiteral("单元格内容");
}

// A loaded page stays on show during later loads and saves; progress appears only while no page
// has arrived yet.
WorkbookEditorState::Area WorkbookEditorState::area() const {
    if (m_page)
        return Area::grid;
    return m_busy ? Area::progress : Area::emptyState;
}

bool WorkbookEditorState::statusVisible() const {
    return m_busy || !m_error.isEmpty() || !m_message.isEmpty();
}

// An error outranks the rest. load() does not clear m_message, so the busy text covers an earlier
// message, which returns when the load ends without error.
QString WorkbookEditorState::statusText() const {
    if (!m_error.isEmpty())
        return m_error;
    return m_busy ? busyText : m_message;
}
