#pragma once

#include "ManagerError.h"

#include <QString>

#include <optional>

// The signed-in account as the portal page reports it.
struct ManagerAccount {
    QString name;                 // never empty
    QString balance;              // display text: "¥" and the amount in yuan
    std::optional<QString> token; // the API key, only when a token was asked for

    bool operator==(const ManagerAccount&) const = default;

    // "¥" and minor / 100 with comma grouping, at least 2 and at most 6 fraction digits.
    static QString balanceText(double minor);

    // 9 to 256 bytes of ASCII letters, digits, "_" or "-": anything else is not a key we hand to
    // the keyring or put on a request header.
    static bool validToken(const QString& key);

    // Turns the account script's settled result (its JSON text; none when the script could not
    // run or never settled) into an account or the failure to show.
    class Result;
    static Result fromScript(const std::optional<QString>& settled, bool tokenRequested);
};

// The outcome of one account call: the account, or the failure to show.
class ManagerAccount::Result {
public:
    Result(ManagerAccount account) : m_account(std::move(account)) {}
    Result(ManagerError error) : m_error(error) {}
    Result(ManagerError::Kind error) : m_error(error) {}

    explicit operator bool() const { return m_account.has_value(); }
    const ManagerAccount& account() const { return *m_account; }
    const ManagerAccount* operator->() const { return &*m_account; }
    // Meaningful only when there is no account.
    ManagerError error() const { return m_error; }

private:
    std::optional<ManagerAccount> m_account;
    ManagerError m_error = ManagerError::site;
};

using AccountResult = ManagerAccount::Result;
