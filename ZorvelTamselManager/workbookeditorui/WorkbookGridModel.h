#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class WorkbookEditorState;

// The page shown by the workbook editor as a table: one row per page row, one column per column
// letter. Each cell answers its display text, its A1 name (its accessible name) and whether it
// lies in the highlighted area. The model keeps nothing of its own; it follows the state.
class WorkbookGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { HighlightRole = Qt::UserRole + 1, NameRole };

    explicit WorkbookGridModel(WorkbookEditorState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A new page resets the model; anything else only repaints the cells.
    void sync();

private:
    QPointer<WorkbookEditorState> m_state;
    quint64 m_revision = 0;
};
