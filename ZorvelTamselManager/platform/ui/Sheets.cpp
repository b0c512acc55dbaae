#include "Sheets.h"

#include <QDialog>
#include <QRect>
#include <QWidget>

bool hasSheet(const QWidget* window) {
    if (!window)
        return false;
    const QList<QDialog*> dialogs = window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    for (const QDialog* dialog : dialogs) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

void centreOnWindow(QWidget* sheet) {
    const QWidget* window = sheet ? sheet->parentWidget() : nullptr;
    if (!window)
        return;
    window = window->window();
    const QPoint centre = window->mapToGlobal(window->rect().center());
    const QSize size = sheet->size().expandedTo(sheet->minimumSize());
    sheet->move(centre - QRect(QPoint(), size).center());
}
