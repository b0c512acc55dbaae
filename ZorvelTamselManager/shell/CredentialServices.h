#pragma once

#include "CancelToken.h"
#include "Keyring.h"
#include "ManagerAccount.h"
#include "ManagerFailure.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The account portal as the credential steps use it: the account signed in on the portal page,
// optionally with this installation's named API key.
class AccountSource {
public:
    virtual ~AccountSource() = default;
    // With `tokenName`, the result carries that token's key; with `expectedName`, another signed-in
    // user fails with `accountChanged`.
    virtual QCoro::Task<ManagerResult<ManagerAccount>>
    account(std::optional<QString> tokenName, std::optional<QString> expectedName) = 0;
    // The page shown is the portal's account page.
    virtual bool atAccountPage() const = 0;
};

class AccountPortal;
// The portal page as an account source; the portal must outlive it.
std::unique_ptr<AccountSource> accountsOf(AccountPortal& portal);

// The gateway's list of the models a key may use.
class ModelListClient {
public:
    virtual ~ModelListClient() = default;
    virtual QCoro::Task<ManagerResult<QSet<QString>>> availableModels(QString token) = 0;
};

// The account's API key for quick questions, verified or taken from the short-lived cache.
class QuickKeySource {
public:
    virtual ~QuickKeySource() = default;
    virtual QCoro::Task<ManagerResult<QString>> quickToken(QString account, QString model,
                                                           CancelToken cancel) = 0;
};

// What the credential steps of `ManagerModel` reach outside the model. The keyring and the model
// list come with the model's services; without `accounts` the model's own portal is read, and
// without a quick key source the model's own quick key restores a missing key.
struct CredentialServices {
    std::unique_ptr<Keyring> keyring;
    std::unique_ptr<ModelListClient> modelList;
    AccountSource* accounts = nullptr;             // not owned
    QuickKeySource* quickKey = nullptr;            // not owned
    std::unique_ptr<AccountSource> portalAccounts; // the default `accounts`
};
