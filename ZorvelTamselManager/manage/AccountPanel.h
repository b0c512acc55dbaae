#pragma once

#include "ManagerCard.h"

class BusySpinner;
class ManagerActions;
class ManagerButton;
class ManagerModel;
class QLabel;

// The account card: who is signed in, the available balance, and the ways into the portal
// (top-up and usage); signed out, what signing in unlocks.
class AccountPanel : public Card {
    Q_OBJECT
public:
    AccountPanel(ManagerActions& actions, QWidget* parent = nullptr);

    void sync(const ManagerModel& model);

    QString statusText() const;
    QString balanceText() const;
    ManagerButton* topUpButton() const { return m_topUp; }
    ManagerButton* usageButton() const { return m_usage; }
    QWidget* balanceBlock() const { return m_signedIn; }
    QLabel* signInHint() const { return m_hint; }
    QLabel* balanceLabel() const { return m_balance; }

private:
    ManagerActions& m_actions;
    QWidget* m_status;
    QWidget* m_signedIn;
    QLabel* m_balance;
    ManagerButton* m_topUp;
    ManagerButton* m_usage;
    QLabel* m_hint;
};

// The one-line report of the model's current or last operation: a spinner while it runs,
// otherwise an information symbol, and the model's status text. Assistive technology reads it as
// one element, the text, whose name also says when an operation runs.
class OperationStatus : public AccessibleGroup {
    Q_OBJECT
public:
    explicit OperationStatus(QWidget* parent = nullptr);

    void sync(const ManagerModel& model);
    // Shown while the model is busy or has something to say.
    static bool wanted(const ManagerModel& model);

    QString text() const;
    bool spinning() const;

private:
    BusySpinner* m_spinner;
    QLabel* m_info;
    QLabel* m_text;
};
