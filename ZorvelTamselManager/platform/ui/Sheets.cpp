#include "Sheets.h"

#include <QDialog>
#include <QEvent>
#include <QRect>
#include <QScreen>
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

namespace {

const char* const placementName = "zt_sheet_placement";

void place(QWidget* sheet) {
    const QWidget* owner = sheet->parentWidget();
    if (!owner)
        return;
    const QWidget* window = owner->window();
    // Frames, not contents: a window manager's title bar counts on both sides once it is known.
    QRect placed(QPoint(), sheet->frameGeometry().size());
    placed.moveCenter(window->frameGeometry().center());
    if (const QScreen* screen = window->screen()) {
        // Like a sheet, it follows its window past the screen's right and bottom edges, but its
        // top-left corner, with its title and first controls, stays where it can be reached.
        const QRect room = screen->availableGeometry();
        placed.moveTopLeft(
            QPoint(qMax(placed.left(), room.left()), qMax(placed.top(), room.top())));
    }
    sheet->move(placed.topLeft());
}

// Places its sheet on every show, and on each resize that comes before the sheet has settled:
// a sheet's size is only final once its own show handling and the layouts posted by it have run.
class Placement : public QObject {
public:
    explicit Placement(QWidget* sheet) : QObject(sheet), m_sheet(sheet) {
        setObjectName(QLatin1String(placementName));
        sheet->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_sheet)
            return false;
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            m_settling = true;
            place(m_sheet);
            QMetaObject::invokeMethod(
                this, [this] { m_settling = false; }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::Resize && m_settling && m_sheet->isVisible()) {
            place(m_sheet);
        } else if (event->type() == QEvent::Hide) {
            m_settling = false;
        }
        return false;
    }

private:
    QWidget* m_sheet;
    bool m_settling = false;
};

} // namespace

void centreOnWindow(QWidget* sheet) {
    if (!sheet ||
        sheet->findChild<QObject*>(QLatin1String(placementName), Qt::FindDirectChildrenOnly))
        return;
    new Placement(sheet);
    // A sheet that is already showing is placed at once.
    if (sheet->isVisible())
        place(sheet);
}
