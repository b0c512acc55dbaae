/*
 * Asks a yes/no question in a window-modal message box and delivers the answer through a callback.
 * A request that cannot be shown is answered no at once. Otherwise the box's finished and
 * destroyed signals share one reply, which hands over the callback a single time.
 */
#include "ModelConfirmationSheet.h"

#include "Sheets.h"

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <utility>

bool ModelConfirmationSheet::canPresent() const {
    return m_window && m_window->isVisible() && !hasSheet(m_window);
}

void ModelConfirmationSheet::present(Request request, std::function<void(bool)> done) {
    if (!canPresent()) {
        done(false);
        return;
    }
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Zorvel Tamsel"));
    // The texts carry a model name that came from the gateway: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(request.message);
    box->setInformativeText(request.informativeText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QString confirmLabel = request.confirm;
    QString cancelLabel = request.cancel;
    // A single & in a button text marks a shortcut key, so "A & B" is passed as "A && B" to show
    // the character itself.
    QPushButton* confirm =
        box->addButton(confirmLabel.replace(u'&', QStringLiteral("&&")), QMessageBox::AcceptRole);
    QPushButton* cancel =
        box->addButton(cancelLabel.replace(u'&', QStringLiteral("&&")), QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);

    // Whichever comes first answers: the choice, or the alert going away without one.
    const auto once = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto reply = [once](bool confirmed) {
        // The callback is taken out before it is called, so a reply raised while it runs finds
        // nothing to call.
        if (const std::function<void(bool)> pending = std::exchange(*once, nullptr))
            pending(confirmed);
    };
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, confirm, reply] { reply(box->clickedButton() == confirm); });
    // WA_DeleteOnClose destroys the box after a normal choice too; the no sent then meets an
    // emptied callback.
    QObject::connect(box, &QObject::destroyed, [reply] { reply(false); });
    m_current = box;
    centreOnWindow(box);
    box->open();
}
