#include "ActionAlert.h"

#include "Sheets.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <utility>

void ActionAlert::ask(const ActionQuestion& question, std::function<void(bool)> answer) {
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Zorvel Tamsel"));
    // The labels come from another application: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(question.message);
    box->setInformativeText(question.informativeText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton* allow = box->addButton(QStringLiteral("允许一次"), QMessageBox::AcceptRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);

    // Whichever comes first answers: the choice, or the alert going away without one.
    const auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const auto reply = [once](bool allowed) {
        if (const std::function<void(bool)> pending = std::exchange(*once, nullptr))
            pending(allowed);
    };
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, allow, reply] { reply(box->clickedButton() == allow); });
    QObject::connect(box, &QObject::destroyed, [reply] { reply(false); });
    m_current = box;
    centreOnWindow(box);
    // show(), not open(): open() would make it modal to its window only.
    box->show();
}
