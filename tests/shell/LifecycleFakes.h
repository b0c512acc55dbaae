#pragma once

#include "CredentialFakes.h"
#include "PendingAccountRead.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <memory>

// What the lifecycle did outside the model, in order: "native.close", "setAccount:NAME",
// "setAccount:none", "shutdown".
using EventLog = std::shared_ptr<QStringList>;

// The portal's account read, answered when the test says: each call waits on a gate of its own.
class GatedAccounts : public AccountSource {
public:
    QCoro::Task<ManagerResult<ManagerAccount>>
    account(std::optional<QString> tokenName, std::optional<QString> expectedName) override {
        auto gate = std::make_shared<PendingAccountRead>();
        gates.append(gate);
        asked.append({tokenName, expectedName});
        co_return co_await gate->result();
    }
    bool atAccountPage() const override { return accountPage; }

    // Answers call `index` (the latest when negative).
    void answer(ManagerResult<ManagerAccount> result, qsizetype index = -1) {
        gates.at(index < 0 ? gates.size() - 1 : index)->finish(std::move(result));
    }

    QList<std::shared_ptr<PendingAccountRead>> gates;
    QList<FakePortal::Call> asked;
    bool accountPage = true;
};

// The coding agent: one CLI or none, a catalog answer per CLI path (none: the query fails), and
// optionally catalog queries held until the test releases them.
class FakeAgentTools : public AgentTools {
public:
    std::optional<CLI> installed() const override {
        ++detections;
        return cli;
    }
    QCoro::Task<std::optional<QList<ModelControls>>> controls(CLI asked) const override {
        queries.append(asked.path);
        auto released = std::make_shared<bool>(!hold);
        releases.append(released);
        const std::optional<QList<ModelControls>> answer = catalogs.value(asked.path);
        while (!*released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // The caller goes on at once, in this same step, with the answer.
        ++answered;
        co_return answer;
    }
    std::optional<QString> configuredModel() const override { return profileModel; }

    void releaseAll() {
        for (const auto& released : releases)
            *released = true;
    }

    std::optional<CLI> cli;
    QHash<QString, std::optional<QList<ModelControls>>> catalogs;
    std::optional<QString> profileModel;
    bool hold = false;
    mutable int detections = 0;
    mutable QStringList queries;
    mutable QList<std::shared_ptr<bool>> releases;
    mutable int answered = 0; // queries that have handed back their answer
};

class FakeDesktop : public DesktopLookup {
public:
    bool available() const override { return present; }
    bool present = false;
};

class FakeChat : public ChatLifecycle {
public:
    explicit FakeChat(EventLog log) : m_log(std::move(log)) {}
    void setAccount(const std::optional<QString>& account) override {
        m_log->append(QStringLiteral("setAccount:") + account.value_or(QStringLiteral("none")));
    }
    void shutdown() override { m_log->append(QStringLiteral("shutdown")); }
    bool running() const override { return false; }
    QString draft() const override { return QString(); }

private:
    EventLog m_log;
};

class FakeNativeSession : public NativeSessionControl {
public:
    explicit FakeNativeSession(EventLog log) : m_log(std::move(log)) {}
    void close() override { m_log->append(QStringLiteral("native.close")); }

private:
    EventLog m_log;
};

// The model with its lifecycle opened up and every outside part a fake: keyring, portal reads,
// agent, desktop, conversation controller. With `realPortal` (and `modelPortal`), reads go
// through a real portal page instead.
class LifecycleModel : public CredentialModel {
public:
    explicit LifecycleModel(QSettings* defaults, int real = none,
                            AccountPortal* modelPortal = nullptr)
        : CredentialModel(defaults, real, modelPortal), chat(log) {
        if (!(real & realPortal))
            credentialServices().accounts = &accounts;
        auto tools = std::make_unique<FakeAgentTools>();
        agent = tools.get();
        setAgentTools(std::move(tools));
        auto lookup = std::make_unique<FakeDesktop>();
        desktop = lookup.get();
        setDesktopLookup(std::move(lookup));
        setChatLifecycle(&chat);
    }

    using ManagerModel::clearAccount;
    using ManagerModel::controlsCLI;
    using ManagerModel::detectApps;
    using ManagerModel::nativeSession;
    using ManagerModel::pendingAccountRead;
    using ManagerModel::quickAccess;
    using ManagerModel::QuickAccess;
    using ManagerModel::readAccount;
    using ManagerModel::readID;
    using ManagerModel::setBusy;
    using ManagerModel::setModels;
    using ManagerModel::setNativeSession;
    using ManagerModel::setQuickAccess;
    using ManagerModel::setStatus;

    void openNativeSession() { setNativeSession(std::make_shared<FakeNativeSession>(log)); }

    EventLog log = std::make_shared<QStringList>();
    GatedAccounts accounts;
    FakeChat chat;
    FakeAgentTools* agent = nullptr;
    FakeDesktop* desktop = nullptr;
};
