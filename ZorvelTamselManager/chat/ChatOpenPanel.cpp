#include "ChatOpenPanel.h"

#include "FilePanels.h"
#include "Sheets.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// Qt's dialog offers either folders or files. When both may be chosen it offers files, and its
// confirm button would open a selected folder instead of choosing it; here the confirm button
// chooses what is selected, folders included, and a double click still opens a folder.
class FilesAndFoldersDialog : public QFileDialog {
public:
    explicit FilesAndFoldersDialog(QWidget* parent) : QFileDialog(parent) {
        // Only Qt's own dialog can be taught this; the desktop's dialogs cannot choose both.
        setOption(QFileDialog::DontUseNativeDialog);
    }

    std::function<void(const QStringList&)> chooseFolders;

    // Qt relabels the confirm button "Open" while a folder is selected, since its press would
    // open the folder; here the press chooses it, so the button keeps its own title. These
    // connections are made after the dialog's own, so they run after its relabelling.
    void keepConfirmLabel(const QString& label) {
        const auto restore = [this, label] {
            auto* box = findChild<QDialogButtonBox*>();
            QPushButton* confirm = box ? box->button(QDialogButtonBox::Open) : nullptr;
            if (confirm && confirm->text() != label)
                confirm->setText(label);
        };
        for (const QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
            if (view->selectionModel())
                connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                        restore);
        }
        for (const QLineEdit* edit : findChildren<QLineEdit*>())
            connect(edit, &QLineEdit::textChanged, this, restore);
        connect(this, &QFileDialog::directoryEntered, this, restore);
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        bool folder = false;
        for (const QString& path : chosen) {
            const QFileInfo entry(path);
            if (!entry.exists())
                return QFileDialog::accept(); // Qt's own message for a name that is not there
            folder = folder || entry.isDir();
        }
        // A selection of files alone goes Qt's way; one with a folder is the choice itself.
        if (!folder || chosen.isEmpty())
            return QFileDialog::accept();
        if (chooseFolders)
            chooseFolders(chosen);
        QDialog::accept();
    }
};

} // namespace

ChatOpenPanel::ChatOpenPanel(QWidget* screen) : m_screen(screen) {}

bool ChatOpenPanel::canPresent() const {
    // One sheet at a time: the portal sheet, another panel or any other modal window blocks it.
    return m_screen && m_screen->isVisible() && !QApplication::activeModalWidget();
}

void ChatOpenPanel::open(const OpenPanelRequest& request, std::function<void(QList<QUrl>)> done) {
    if (!canPresent()) {
        done({});
        return;
    }
    const bool both = request.files && request.folders;
    QFileDialog* dialog =
        both ? new FilesAndFoldersDialog(m_screen->window()) : new QFileDialog(m_screen->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    FilePanels::localise(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.folders && !request.files) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles
                                             : QFileDialog::ExistingFile);
    }
    // Without a folder to start in, home rather than whatever folder the program started in.
    if (request.start && request.start->isLocalFile())
        dialog->setDirectory(request.start->toLocalFile());
    else
        dialog->setDirectory(QDir::homePath());
    if (!request.confirm.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.confirm);
    if (!request.title.isEmpty()) {
        dialog->setWindowTitle(request.title);
        FilePanels::showTitle(dialog, request.title);
    }
    if (both && !request.confirm.isEmpty())
        static_cast<FilesAndFoldersDialog*>(dialog)->keepConfirmLabel(request.confirm);
    // `done` runs exactly once: with the choice, or empty when the dialog goes away without one.
    auto answer = std::make_shared<std::function<void(QList<QUrl>)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::urlsSelected, dialog, [answer](const QList<QUrl>& urls) {
        if (auto call = std::exchange(*answer, nullptr))
            call(urls);
    });
    // Qt's own (non-native) dialog announces its choice only as file paths.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [answer](const QStringList& files) {
                         QList<QUrl> urls;
                         for (const QString& file : files)
                             urls << QUrl::fromLocalFile(file);
                         if (auto call = std::exchange(*answer, nullptr))
                             call(urls);
                     });
    if (both) {
        static_cast<FilesAndFoldersDialog*>(dialog)->chooseFolders =
            [answer](const QStringList& paths) {
                QList<QUrl> urls;
                for (const QString& path : paths)
                    urls << QUrl::fromLocalFile(path);
                if (auto call = std::exchange(*answer, nullptr))
                    call(urls);
            };
    }
    QObject::connect(dialog, &QObject::destroyed, [answer] {
        if (auto call = std::exchange(*answer, nullptr))
            call({});
    });
    centreOnWindow(dialog);
    dialog->open();
}
