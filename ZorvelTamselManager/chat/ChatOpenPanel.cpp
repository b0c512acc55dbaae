#include "ChatOpenPanel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <memory>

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
    auto* dialog = new QFileDialog(m_screen->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's dialog picks either folders or files; a request for both offers files, and a folder
    // can still be chosen by typing its path.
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
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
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
    QObject::connect(dialog, &QObject::destroyed, [answer] {
        if (auto call = std::exchange(*answer, nullptr))
            call({});
    });
    dialog->open();
}
