/*
 * Adjusts a QFileDialog from outside, through its proxy model and its layout. One function puts a
 * proxy over the file model that rewrites only the date column's text; the other rebuilds the grid
 * one row lower and puts a title in the freed row. Both do nothing for a null panel.
 */
#include "FilePanels.h"

#include "Fonts.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>

#include <vector>

namespace {

// The column Qt's file model keeps the modification date in.
constexpr int dateColumn = 3;

class ChineseDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == dateColumn) {
            // With another source model, or a date that is not valid, the model's own text is
            // shown.
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QDateTime modified = files->lastModified(mapToSource(index));
                if (modified.isValid())
                    return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript,
                                   QLocale::China)
                        .toString(modified.toLocalTime(), QLocale::ShortFormat);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

void FilePanels::localise(QFileDialog* panel) {
    // A panel that already has this proxy is left alone, so repeated calls do not stack proxies.
    // The class has no Q_OBJECT, hence dynamic_cast.
    if (!panel || dynamic_cast<ChineseDates*>(panel->proxyModel()))
        return;
    panel->setProxyModel(new ChineseDates(panel));
}

void FilePanels::showTitle(QFileDialog* panel, const QString& title) {
    // A panel without a grid layout is left unchanged.
    auto* grid = panel ? qobject_cast<QGridLayout*>(panel->layout()) : nullptr;
    if (!grid || title.isEmpty())
        return;
    // Qt's panel lays itself out in one grid: everything moves a row down to make room.
    struct Placed {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    std::vector<Placed> placed;
    while (grid->count() > 0) {
        Placed one{};
        // The position has to be read before the item is taken out. Taking index 0 moves the rest
        // up, so the loop ends with the grid empty.
        grid->getItemPosition(0, &one.row, &one.column, &one.rows, &one.columns);
        one.item = grid->takeAt(0);
        placed.push_back(one);
    }
    const int columns = grid->columnCount();
    // An item from row 0 goes to row 1, one from row 2 to row 3; columns and spans stay, and row 0
    // is free for the title.
    for (const Placed& one : placed)
        grid->addItem(one.item, one.row + 1, one.column, one.rows, one.columns);
    auto* label = new QLabel(title, panel);
    label->setObjectName(QStringLiteral("zt_panel_title"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::ui(13, QFont::DemiBold));
    grid->addWidget(label, 0, 0, 1, columns);
}
