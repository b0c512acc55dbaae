/*
 * Shows the page held by the editor's state as a table and turns presses into selection requests.
 * A left press or Space goes through press(), which passes the cell and the Shift key to the
 * state; the view's own selection is set later, in sync(), from what the state then reports.
 * sync() has to run after the state changes, and it updates the model before it looks up any cell.
 * Headings, data cells and the corner are all painted by the delegate's drawLabel, which keeps
 * their lines and fonts alike.
 */
#include "WorkbookGrid.h"

#include "Appearance.h"
#include "WorkbookEditorState.h"
#include "WorkbookGridDelegate.h"
#include "WorkbookGridModel.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

WorkbookGridHeader::WorkbookGridHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    // Both headers take their sizes from the delegate's constants, so headings line up with the
    // cells: columns are 112 wide under a header 27 high, rows are 27 high beside a header 53
    // wide.
    if (orientation == Qt::Horizontal) {
        setDefaultSectionSize(WorkbookGridDelegate::cellWidth);
        setMinimumSectionSize(WorkbookGridDelegate::cellWidth);
        setFixedHeight(WorkbookGridDelegate::cellHeight);
    } else {
        setDefaultSectionSize(WorkbookGridDelegate::cellHeight);
        setMinimumSectionSize(WorkbookGridDelegate::cellHeight);
        setFixedWidth(WorkbookGridDelegate::rowWidth);
    }
}

void WorkbookGridHeader::paintSection(QPainter* painter, const QRect& rect,
                                      int logicalIndex) const {
    // A header can exist before the view gives it a model; it then paints an empty label. The
    // heading flag is true and the active flag false, so a heading is never tinted as highlighted.
    const QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    WorkbookGridDelegate::drawLabel(painter, rect, palette(), text, true, false, isEnabled());
}

WorkbookGrid::WorkbookGrid(WorkbookEditorState& state, QWidget* parent)
    : QTableView(parent), m_state(state), m_model(new WorkbookGridModel(state, this)) {
    setObjectName(QStringLiteral("WorkbookGrid"));
    setAccessibleName(QStringLiteral("工作表"));
    setHorizontalHeader(new WorkbookGridHeader(Qt::Horizontal, this));
    setVerticalHeader(new WorkbookGridHeader(Qt::Vertical, this));
    setItemDelegate(new WorkbookGridDelegate(this));
    setModel(m_model);
    setShowGrid(false);
    setWordWrap(false);
    // The state decides what is selected; the view never selects on its own.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setCornerButtonEnabled(false);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Appearance::textBackground(colours));
    // The style would paint the selected cell in the highlight colour before the delegate draws
    // it; the delegate alone shows the highlighted area, in the accent colour.
    colours.setColor(QPalette::Highlight, Qt::transparent);
    setPalette(colours);
    setAutoFillBackground(true);

    // The corner above the row numbers is a heading label like the others.
    m_corner = findChild<QAbstractButton*>();
    // QTableView offers no accessor for its corner button, so it is found as a child widget. If
    // the lookup gives null, no filter is installed and the rest of the grid works without it.
    if (m_corner)
        m_corner->installEventFilter(this);
}

void WorkbookGrid::sync() {
    // This comes first because a model reset drops the view's selection and invalidates its
    // indexes; an index made before it could not be used below.
    m_model->sync();
    QItemSelection selection;
    if (const auto position = m_state.selectedPosition()) {
        // The state counts rows and columns on the whole sheet, the model from the page's start:
        // with a page starting at row 21, selected row 25 becomes model row 4.
        const qint64 r = position->row - m_state.row();
        const qint64 c = position->column - m_state.column();
        const QModelIndex cell = m_model->index(int(r), int(c));
        // A position off the page gives an invalid index, and a cell must also carry the selected
        // name. When either test fails the selection stays empty, and the select() below then
        // clears the old one.
        if (cell.isValid() &&
            cell.data(WorkbookGridModel::NameRole).toString() == m_state.selected())
            selection.select(cell, cell);
    }
    if (selectionModel()->selection() != selection)
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    viewport()->update();
}

void WorkbookGrid::press(const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
    const auto cell = m_state.gridCell(index.row(), index.column());
    // Cells missing from a short row cannot be pressed, and presses are dropped, not queued, while
    // the state is busy.
    if (!cell || m_state.busy())
        return;
    m_state.select(cell->name, cell->position, cell->cell, modifiers & Qt::ShiftModifier);
}

void WorkbookGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QTableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Moves the keyboard's place to the clicked cell so that Space and the arrow keys continue
    // from there. NoUpdate leaves the selection alone, and the move happens even if press() then
    // ignores the click.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    press(index, event->modifiers());
    event->accept();
}

void WorkbookGrid::mouseMoveEvent(QMouseEvent* event) {
    // A drag selects nothing: ranges are made by clicks.
    event->accept();
}

void WorkbookGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a click of its own.
    mousePressEvent(event);
}

void WorkbookGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        press(currentIndex(), event->modifiers());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool WorkbookGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QPainter painter(m_corner);
        WorkbookGridDelegate::drawLabel(&painter, m_corner->rect(), palette(), QString(), true,
                                        false, isEnabled());
        // Returning true keeps the button from painting itself over the label. Its other events go
        // on to the base class.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}
