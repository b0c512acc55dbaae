#pragma once

#include <QHeaderView>
#include <QTableView>

class WorkbookEditorState;
class WorkbookGridModel;

// The headings of the workbook grid: column letters across the top, row numbers down the left,
// drawn as the grid's heading labels.
class WorkbookGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit WorkbookGridHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// The page of the workbook editor as a grid of fixed-size cells under a header row that stays in
// view while the page scrolls. A press on a cell (or Space on the focused one) selects it through
// the editor's state, Shift taken from that very event; the grid keeps no selection of its own
// and shows the state's.
class WorkbookGrid : public QTableView {
    Q_OBJECT
public:
    explicit WorkbookGrid(WorkbookEditorState& state, QWidget* parent = nullptr);

    WorkbookGridModel* gridModel() const { return m_model; }
    // Follows the state: a new page, the highlight, the selected cell.
    void sync();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(const QModelIndex& index, Qt::KeyboardModifiers modifiers);

    WorkbookEditorState& m_state;
    WorkbookGridModel* m_model;
    QWidget* m_corner = nullptr;
};
