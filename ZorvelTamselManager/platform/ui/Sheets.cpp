#include "Sheets.h"

#include <QDialog>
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
