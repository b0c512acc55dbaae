#pragma once

#include "CredentialServices.h"
#include "ManagerModel.h"
#include "ModelServices.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QList>

#include <chrono>
#include <functional>

// Runs a task to its end on a nested event loop; `QCoro::waitFor` needs a default-constructible
// result, which a result-or-failure is not.
template <typename T> T awaitResult(QCoro::Task<T> task) {
    std::optional<T> result;
    auto keep = [](QCoro::Task<T> running, std::optional<T>& out) -> QCoro::Task<> {
        out.emplace(co_await std::move(running));
    };
    QCoro::waitFor(keep(std::move(task), result));
    return std::move(*result);
}

// A keyring in memory: one secret and label per (service, account).
class FakeKeyring : public Keyring {
public:
    struct Item {
        QString label;
        QByteArray secret;
    };

    Status save(const KeyringQuery& query, const QString& label,
                const QByteArray& secret) override {
        ++saves;
        if (failing)
            return Status::failed;
        auto it = items.find(key(query));
        if (it != items.end())
            it->secret = secret;
        else
            items.insert(key(query), {label, secret});
        return Status::ok;
    }
    Status find(const KeyringQuery& query) override {
        ++finds;
        if (failing)
            return Status::failed;
        return items.contains(key(query)) ? Status::ok : Status::notFound;
    }
    Status remove(const KeyringQuery& query) override {
        if (failing)
            return Status::failed;
        return items.remove(key(query)) ? Status::ok : Status::notFound;
    }

    static QString key(const KeyringQuery& query) { return query.service + u'\n' + query.account; }
    const Item* item(const KeyringQuery& query) const {
        auto it = items.constFind(key(query));
        return it == items.constEnd() ? nullptr : &*it;
    }

    QHash<QString, Item> items;
    bool failing = false;
    int saves = 0;
    int finds = 0;
};

// The portal: answers each call from a script, the first entry first; records what was asked.
class FakePortal : public AccountSource {
public:
    struct Call {
        std::optional<QString> tokenName;
        std::optional<QString> expectedName;
    };

    QCoro::Task<ManagerResult<ManagerAccount>>
    account(std::optional<QString> tokenName, std::optional<QString> expectedName) override {
        calls.append({tokenName, expectedName});
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (answers.isEmpty())
            co_return ManagerError::site;
        co_return answers.takeFirst()(calls.last());
    }
    bool atAccountPage() const override { return accountPage; }

    // The signed-in account answers as the portal would: a key when asked, `accountChanged` when
    // another name was expected.
    void signedIn(const QString& name, const QString& key) {
        answers.append([name, key](const Call& call) -> ManagerResult<ManagerAccount> {
            if (call.expectedName && *call.expectedName != name)
                return ManagerError::accountChanged;
            ManagerAccount account{name, QStringLiteral("¥1.00"), std::nullopt};
            if (call.tokenName)
                account.token = key;
            return account;
        });
    }
    void fails(ManagerFailure failure) {
        answers.append([failure](const Call&) -> ManagerResult<ManagerAccount> { return failure; });
    }

    QList<std::function<ManagerResult<ManagerAccount>(const Call&)>> answers;
    QList<Call> calls;
    bool accountPage = true;
};

// The gateway's model list: one answer, and something that happens while the request is out.
class FakeModelList : public ModelListClient {
public:
    QCoro::Task<ManagerResult<QSet<QString>>> availableModels(QString token) override {
        tokens.append(token);
        if (during)
            during();
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return ManagerResult<QSet<QString>>(answer); // a copy: `co_return member` would move it
    }

    ManagerResult<QSet<QString>> answer = QSet<QString>{};
    std::function<void()> during;
    QStringList tokens;
};

class FakeQuickKey : public QuickKeySource {
public:
    QCoro::Task<ManagerResult<QString>> quickToken(QString account, QString model,
                                                   CancelToken) override {
        calls.append(account + u'/' + model);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return ManagerResult<QString>(answer);
    }

    ManagerResult<QString> answer = QStringLiteral("quick-key-0123456789");
    QStringList calls;
};

// The model with its credential steps opened up and its outside parts replaced by fakes; peer
// tests keep the real keyring or the real model list instead.
class CredentialModel : public ManagerModel {
public:
    enum Real { none = 0, realKeyring = 1, realModelList = 2, realPortal = 4 };

    // With `realPortal`, accounts are read through the model's own portal: `modelPortal`, or the
    // build's when none is given.
    explicit CredentialModel(QSettings* defaults, int real = none,
                             AccountPortal* modelPortal = nullptr)
        : ManagerModel(modelServices(defaults, modelPortal ? modelPortal : new AccountPortal)) {
        if (!(real & realKeyring)) {
            auto fake = std::make_unique<FakeKeyring>();
            keyringFake = fake.get();
            credentialServices().keyring = std::move(fake);
        }
        if (!(real & realModelList)) {
            auto list = std::make_unique<FakeModelList>();
            modelList = list.get();
            credentialServices().modelList = std::move(list);
        }
        if (!(real & realPortal))
            credentialServices().accounts = &portal;
        credentialServices().quickKey = &quickKey;
    }

    using ManagerModel::availableModels;
    using ManagerModel::clearCredential;
    using ManagerModel::credentialServices;
    using ManagerModel::keychainQuery;
    using ManagerModel::mintName;
    using ManagerModel::prepareCredential;
    using ManagerModel::restoreCredentialIfMissing;
    using ManagerModel::saveCredential;
    using ManagerModel::setAccountName;
    using ManagerModel::setImportedModel;
    using ManagerModel::verifiedCredential;
    using ManagerModel::verifyAccount;

    FakePortal portal;
    FakeQuickKey quickKey;
    FakeKeyring* keyringFake = nullptr;
    FakeModelList* modelList = nullptr;
};
