#pragma once

#include "AccountPortalHosts.h"

#include <QDialog>
#include <QPointer>

class AccountPortal;
class QLabel;
class QPushButton;
class QWebEngineView;

// The portal sheet: the portal's own page under a status line with "账号中心" and "完成".
class PortalSheetDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int contentWidth = 720;
    static constexpr int contentHeight = 535;

    PortalSheetDialog(AccountPortal& portal, QWidget* window);

    QLabel* statusLabel() const { return m_status; }
    QPushButton* accountButton() const { return m_account; }
    QPushButton* doneButton() const { return m_done; }
    QWebEngineView* view() const { return m_view; }

private:
    void sync();

    AccountPortal& m_portal;
    QLabel* m_status;
    QPushButton* m_account;
    QPushButton* m_done;
    QWebEngineView* m_view;
};

// Shows the portal sheet on the main window for the portal, which owns this host.
class PortalSheet : public PortalSheetHost {
public:
    PortalSheet(AccountPortal& portal, QWidget* window);
    ~PortalSheet() override;

    bool canPresent() const override;
    void present() override;
    void dismiss() override;

    // The sheet, once made.
    PortalSheetDialog* dialog() const { return m_dialog; }

private:
    AccountPortal& m_portal;
    QPointer<QWidget> m_window;
    QPointer<PortalSheetDialog> m_dialog;
};
