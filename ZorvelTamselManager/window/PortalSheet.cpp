/*
 * Shows the account portal's web page in a fixed-size, window-modal dialog. The buttons call the
 * portal directly, the portal's status signal refreshes the label, and the end of the dialog is
 * reported back to the portal. The host makes the dialog on first presentation, reopens the same
 * one later and deletes it in its destructor.
 */
#include "PortalSheet.h"

#include "AccountPortal.h"
#include "Sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

PortalSheetDialog::PortalSheetDialog(AccountPortal& portal, QWidget* window)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_portal(portal),
      m_status(new QLabel(this)), m_account(new QPushButton(QStringLiteral("账号中心"), this)),
      m_done(new QPushButton(QStringLiteral("完成"), this)), m_view(new QWebEngineView(this)) {
    setWindowTitle(AccountPortal::readyStatus);
    setWindowModality(Qt::WindowModal);
    setFixedSize(contentWidth, contentHeight);
    // Closing only hides the dialog, so the next present() can open it again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_status->setTextFormat(Qt::PlainText);
    // Push buttons in a dialog are auto-default, which would let Enter press one of them.
    m_account->setAutoDefault(false);
    m_done->setAutoDefault(false);
    m_done->setShortcut(QKeySequence(Qt::Key_Escape));

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->setContentsMargins(16, 0, 16, 0);
    bar->addWidget(m_status);
    bar->addStretch(1);
    bar->addWidget(m_account);
    bar->addWidget(m_done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(11);
    layout->addLayout(bar);
    layout->addWidget(m_view, 1);

    // The portal owns the page; the view only shows it.
    m_view->setPage(portal.page());

    connect(m_account, &QPushButton::clicked, &portal, &AccountPortal::loadAccount);
    connect(m_done, &QPushButton::clicked, &portal, &AccountPortal::closeSheet);
    connect(&portal, &AccountPortal::windowStatusChanged, this, &PortalSheetDialog::sync);
    // However the sheet ends (the button, Escape, the window manager), the account is read.
    connect(this, &QDialog::finished, &portal, &AccountPortal::sheetEnded);
    sync();
}

void PortalSheetDialog::sync() {
    m_status->setText(m_portal.windowStatus());
}

PortalSheet::PortalSheet(AccountPortal& portal, QWidget* window)
    : m_portal(portal), m_window(window) {}

PortalSheet::~PortalSheet() {
    // The dialog is a child of the window, which may have deleted it already; the QPointer is then
    // null and the delete does nothing.
    delete m_dialog.data();
}

bool PortalSheet::canPresent() const {
    return m_window && !hasSheet(m_window);
}

void PortalSheet::present() {
    if (!canPresent())
        return;
    if (!m_dialog)
        m_dialog = new PortalSheetDialog(m_portal, m_window);
    centreOnWindow(m_dialog);
    m_dialog->open();
}

void PortalSheet::dismiss() {
    // done() emits finished, so dismissing also runs sheetEnded(). A hidden dialog is skipped and
    // does not report its end twice.
    if (m_dialog && m_window && m_dialog->isVisible())
        m_dialog->done(QDialog::Accepted);
}
