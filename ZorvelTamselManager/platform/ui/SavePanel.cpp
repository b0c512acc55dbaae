/*
 * Builds a file dialog in save mode from the proposed name, hands it to centreOnWindow before its
 * first show, and passes the path to the callback once the user confirms, after choose has
 * returned.
 */
#include "SavePanel.h"

#include "FilePanels.h"
#include "Sheets.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

void FileDialogSavePanel::choose(QWidget* parent, const QString& proposedName,
                                 std::function<void(const QString& path)> chosen) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // hasSheet skips non-modal dialogs, so this panel never counts as a sheet of its parent.
    dialog->setWindowModality(Qt::NonModal);
    FilePanels::localise(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The type goes by the extension alone, not by whole names such as "README" or "Makefile".
    const QString suffix = QFileInfo(proposedName).suffix();
    if (!suffix.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + suffix,
                                                               QMimeDatabase::MatchExtension);
        // For "report.pdf" the dialog filters by the PDF type and adds "pdf" to a name typed
        // without an extension; an unknown extension sets neither.
        if (!type.isDefault()) {
            dialog->setMimeTypeFilters({type.name()});
            dialog->setDefaultSuffix(suffix);
        }
    }
    dialog->selectFile(proposedName);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& path) {
                         if (!path.isEmpty())
                             chosen(path);
                     });
    centreOnWindow(dialog);
    dialog->show();
}
