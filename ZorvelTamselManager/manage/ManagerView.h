#pragma once

#include "ManagerColors.h"
#include "ManagerPages.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AccountPanel;
class DesktopAppearance;
class IntegrationPanel;
class ManagerActions;
class ManagerModel;
class ManagerToolbar;
class OperationStatus;
class PageLayout;
class QScrollArea;
class UrlOpener;

// The management pages, shown in the main window in place of the chat screen: the toolbar with
// the three page buttons (Ctrl+Shift+1/2/3), and under it the page column with the overview,
// the model-access page or the account page, and the operation status line. The view keeps only
// the page and the destination; it is made anew on every opening, so it always starts on the
// overview with the CLI. Everything else is read from the model, and every press asks the model
// (or its portal) through `ManagerActions`.
class ManagerView : public QWidget {
    Q_OBJECT
public:
    using Page = ManagerPage;

    // `backToChat`, when given, returns to the chat screen (the back button and Ctrl+[); without
    // it the toolbar starts with the heading "工作台设置". Links to the coding agent's page go to
    // `urls`, which must outlive the view.
    ManagerView(ManagerModel* model, UrlOpener& urls, std::function<void()> backToChat,
                QWidget* parent = nullptr);
    ~ManagerView() override;

    // The desktop's contrast preference; without one the standard contrast is used.
    void setAppearance(const DesktopAppearance* appearance);
    // What the presses ask for; the model's own operations unless replaced (tests).
    void setActions(std::unique_ptr<ManagerActions> actions);

    Page page() const { return m_page; }
    void setPage(Page page);
    Destination destination() const { return m_destination; }
    ManagerColors colors() const { return m_colors; }

    ManagerToolbar* toolbar() const { return m_toolbar; }
    IntegrationPanel* integrationPanel() const { return m_integration; }
    AccountPanel* accountPanel() const { return m_account; }
    OperationStatus* operationStatus() const { return m_status; }
    // True when the overview shows its two cards side by side.
    bool overviewSideBySide() const;

public slots:
    void sync();

protected:
    bool event(QEvent* event) override;

private:
    void applyColors();
    void setDestination(Destination destination);

    ManagerModel* m_model;
    // Forwards to whatever m_actions holds, so the panels keep one reference.
    std::unique_ptr<ManagerActions> m_forwarder;
    std::unique_ptr<ManagerActions> m_actions;
    QPointer<const DesktopAppearance> m_appearance;
    Page m_page = Page::overview;
    Destination m_destination = Destination::cli;
    ManagerColors m_colors;
    bool m_colorsApplied = false;
    bool m_applyingColors = false;

    ManagerToolbar* m_toolbar;
    QScrollArea* m_scroll;
    QWidget* m_pageHost;
    PageLayout* m_pageLayout;
    IntegrationPanel* m_integration;
    AccountPanel* m_account;
    OperationStatus* m_status;
};
