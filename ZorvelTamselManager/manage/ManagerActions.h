#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class ManagerModel;
class UrlOpener;

// What the management pages can ask for. Every press becomes one call here; the pages decide
// nothing about the outcome, which comes back through the model's `busy` and `status`.
class ManagerActions {
public:
    virtual ~ManagerActions() = default;

    virtual void installCodex() = 0;
    virtual void importCodex() = 0;
    virtual void launchCodex() = 0;
    virtual void importDesktop() = 0;
    virtual void openDesktop() = 0;
    virtual void refresh() = 0;
    // The account portal sheet; "wallet" shows the top-up section, none the account page.
    virtual void showPortal(const std::optional<QString>& anchor) = 0;
    // The coding agent's official download page in the default browser.
    virtual void openAgentPage() = 0;
};

// The model's own operations, and the system's URL handler for the official page.
class ModelActions : public ManagerActions {
public:
    ModelActions(ManagerModel& model, UrlOpener& opener, QUrl agentPage);

    void installCodex() override;
    void importCodex() override;
    void launchCodex() override;
    void importDesktop() override;
    void openDesktop() override;
    void refresh() override;
    void showPortal(const std::optional<QString>& anchor) override;
    void openAgentPage() override;

private:
    ManagerModel& m_model;
    UrlOpener& m_opener;
    QUrl m_agentPage;
};
