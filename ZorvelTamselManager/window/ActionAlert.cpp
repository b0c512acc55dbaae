#include "ActionAlert.h"

#include "Sheets.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

#include <memory>
#include <utility>

namespace {

// A message box that shows the text an action would enter under its informative text, in a
// read-only area that scrolls once it is taller than `ActionAlert::proposedTextShare` of the
// screen, so a long text never pushes the answers off the screen.
class ActionAlertBox : public QMessageBox {
public:
    explicit ActionAlertBox(QWidget* parent) : QMessageBox(parent) {}

    // Call after the texts and the icon are set: setting them lays the box out anew.
    void setProposedText(const QString& text) {
        m_proposed = new QPlainTextEdit(this);
        m_proposed->setObjectName(QStringLiteral("proposedText"));
        m_proposed->setReadOnly(true);
        m_proposed->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_proposed->setPlainText(text);
        m_proposed->setMinimumWidth(ActionAlert::proposedTextWidth);
        fitProposedText();
        place();
    }

protected:
    void changeEvent(QEvent* event) override {
        QMessageBox::changeEvent(event);
        if (!m_proposed)
            return;
        // A new style or font lays the box out anew without the area: put it back, and have
        // the box measure itself again with it.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            fitProposedText();
        if (place())
            setText(text());
    }

private:
    // As high as its lines, up to the share of the screen.
    void fitProposedText() {
        const QScreen* shown = screen();
        const int limit =
            shown ? int(shown->availableGeometry().height() * ActionAlert::proposedTextShare) : 400;
        const qsizetype lines = m_proposed->document()->blockCount();
        const int wanted = int(lines) * m_proposed->fontMetrics().lineSpacing() +
                           2 * int(m_proposed->document()->documentMargin()) +
                           2 * m_proposed->frameWidth();
        m_proposed->setFixedHeight(std::min(wanted, limit));
    }

    // Puts the area under the informative text, above the buttons; false when it is there.
    bool place() {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox"));
        if (!grid || !informative || !buttons || grid->indexOf(m_proposed) >= 0)
            return false;
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid->getItemPosition(grid->indexOf(informative), &row, &column, &rows, &columns);
        grid->removeWidget(buttons);
        grid->addWidget(m_proposed, row + rows, column, 1, columns);
        grid->addWidget(buttons, grid->rowCount(), 0, 1, grid->columnCount());
        return true;
    }

    QPlainTextEdit* m_proposed = nullptr;
};

} // namespace

void ActionAlert::ask(const ActionQuestion& question, std::function<void(bool)> answer) {
    auto* box = new ActionAlertBox(m_window);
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
    if (question.proposedText)
        box->setProposedText(*question.proposedText);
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

QPlainTextEdit* ActionAlert::proposedText() const {
    return m_current ? m_current->findChild<QPlainTextEdit*>(QStringLiteral("proposedText"))
                     : nullptr;
}
