#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which keyring item a call is about: the pair of attributes that identifies it. Every call
// matches on exactly these two, so an item stored by another tool with the same service and
// account is the same item.
struct KeyringQuery {
    QString service;
    QString account;
};

// The command another program runs to read the secret of a query: it prints the secret without a
// trailing newline. The agent profile and the desktop application's provider entry both name it,
// and the desktop import compares an existing entry with it, so all three take it from here.
struct KeyringLookup {
    static inline const QString program = QStringLiteral("/usr/bin/secret-tool");
    static QStringList arguments(const KeyringQuery& query) {
        return {QStringLiteral("lookup"), QStringLiteral("service"), query.service,
                QStringLiteral("account"), query.account};
    }
};

// The user's keyring, reduced to what the application keeps there: one secret per query.
class Keyring {
public:
    enum class Status {
        ok,       // done (save, remove) or an item exists (find)
        notFound, // no item matches
        failed,   // the keyring refused or could not be reached
    };

    virtual ~Keyring() = default;

    // Replaces the secret of the matching item in place; adds an item with `label` only when none
    // matches, so saving again never leaves a second item.
    virtual Status save(const KeyringQuery& query, const QString& label,
                        const QByteArray& secret) = 0;
    // Whether an item matches; the secret is not read.
    virtual Status find(const KeyringQuery& query) = 0;
    // Deletes every matching item.
    virtual Status remove(const KeyringQuery& query) = 0;
};

// The session's Secret Service (gnome-keyring, KWallet), reached through libsecret.
class SecretServiceKeyring : public Keyring {
public:
    Status save(const KeyringQuery& query, const QString& label, const QByteArray& secret) override;
    Status find(const KeyringQuery& query) override;
    Status remove(const KeyringQuery& query) override;
};
