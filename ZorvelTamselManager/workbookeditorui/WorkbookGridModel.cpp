/*
 * Answers the view straight from the page in the editor's state; the page revision is the one
 * value it stores. The state is held through a guarded pointer, so after its destruction the model
 * behaves as an empty table. Since sizes and cells are read live, sync() must follow a state
 * change so that the view learns of it, by a reset for a new page or a data change otherwise.
 */
#include "WorkbookGridModel.h"

#include "WorkbookEditorState.h"

WorkbookGridModel::WorkbookGridModel(WorkbookEditorState& state, QObject* parent)
    : QAbstractTableModel(parent), m_state(&state), m_revision(state.pageRevision()) {}

int WorkbookGridModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0, as does a page that is absent or has no
    // rows.
    if (parent.isValid() || !m_state || !m_state->page() || !m_state->page()->rows)
        return 0;
    return int(m_state->page()->rows->size());
}

int WorkbookGridModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_state || !m_state->page() || !m_state->page()->columns)
        return 0;
    return int(m_state->page()->columns->size());
}

QVariant WorkbookGridModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes of another model and those outside the current page, such as one kept from a
    // larger page.
    if (!m_state || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const auto cell = m_state->gridCell(index.row(), index.column());
    if (!cell) {
        // A row shorter than the column letters: an empty cell that cannot be pressed.
        return role == HighlightRole ? QVariant(false) : QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleDescriptionRole:
        return cell->display;
    case Qt::AccessibleTextRole:
    case NameRole:
        return cell->name;
    case HighlightRole:
        return m_state->isHighlighted(cell->position);
    default:
        return {};
    }
}

QVariant WorkbookGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !m_state || !m_state->page())
        return {};
    if (orientation == Qt::Horizontal) {
        const auto& columns = m_state->page()->columns;
        if (!columns || section < 0 || section >= columns->size())
            return {};
        return columns->at(section);
    }
    // Rows are numbered from the page's first row: with a first row of 41, section 2 reads 43.
    return QString::number(m_state->row() + section);
}

Qt::ItemFlags WorkbookGridModel::flags(const QModelIndex& index) const {
    // Without flags a missing cell counts as disabled, matching press() in the grid, which ignores
    // it.
    if (!m_state || !m_state->gridCell(index.row(), index.column()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void WorkbookGridModel::sync() {
    if (!m_state)
        return;
    if (m_state->pageRevision() != m_revision) {
        beginResetModel();
        m_revision = m_state->pageRevision();
        endResetModel();
        return;
    }
    // An empty table has no first or last cell to name in the signal, so nothing is emitted.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {HighlightRole});
}
