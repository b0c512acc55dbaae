#pragma once

#include "AccountPortal.h"
#include "LifecycleFakes.h"

#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>

// The private agent profile: what it reports and what was asked of it.
class FakeProfile : public AgentProfile {
public:
    QString profilePath() const override { return path; }
    bool isProfileCurrent() const override { return current; }
    ManagerResult<void> updateProjectInstructions() const override {
        ++instructionUpdates;
        return ManagerResult<void>();
    }
    QCoro::Task<ManagerResult<void>> prepare(QString model,
                                             QStringList availableModels) const override {
        prepared.append(model + u'|' + availableModels.join(u','));
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (during)
            during();
        if (failure)
            co_return *failure;
        co_return ManagerResult<void>();
    }
    ManagerResult<QString> accountHome(QString account) const override {
        homes.append(account);
        if (homeFailure)
            return *homeFailure;
        return path + QStringLiteral("/../Chat Sessions/") + account;
    }

    QString path = QStringLiteral("/profile/Codex");
    bool current = true;
    std::optional<ManagerFailure> failure;
    std::optional<ManagerFailure> homeFailure;
    std::function<void()> during; // runs while the profile is being written
    mutable int instructionUpdates = 0;
    mutable QStringList prepared;
    mutable QStringList homes;
};

// The portal sheet, observed only through the model asking whether it may be shown.
class FakeSheetHost : public PortalSheetHost {
public:
    explicit FakeSheetHost(int* asked) : m_asked(asked) {}
    bool canPresent() const override {
        ++*m_asked;
        return false;
    }
    void present() override {}
    void dismiss() override {}

private:
    int* m_asked;
};

// The model with its agent preparation opened up: the credential fakes, an agent with one CLI and
// a profile of its own, a controller that logs, an uptime clock the test moves, and a portal
// whose sheet requests are counted.
class AgentModel : public CredentialModel {
public:
    explicit AgentModel(QSettings* defaults) : CredentialModel(defaults), chat(log) {
        auto tools = std::make_unique<FakeAgentTools>();
        agent = tools.get();
        agent->cli =
            AgentTools::CLI{QStringLiteral("/bin/codex"), QStringLiteral("本机 Codex CLI")};
        setAgentTools(std::move(tools));
        auto fake = std::make_unique<FakeProfile>();
        profile = fake.get();
        setAgentProfile(std::move(fake));
        setChatLifecycle(&chat);
        // The model's own quick key restores a missing keyring item.
        credentialServices().quickKey = nullptr;
        setUptime([this] { return now; });
        ManagerModel::portal().setSheetHost(std::make_unique<FakeSheetHost>(&portalShown));
    }

    using ManagerModel::clearAccount;
    using ManagerModel::QuickAccess;
    using ManagerModel::quickAccess;
    using ManagerModel::setBusy;
    using ManagerModel::setModels;
    using ManagerModel::setNativeSession;
    using ManagerModel::setStatus;

    // The portal's key requests, each one minting or reading the installation's key.
    int keyFetches() const {
        int count = 0;
        for (const FakePortal::Call& call : CredentialModel::portal.calls)
            count += call.tokenName.has_value();
        return count;
    }
    // `name` stays signed in with `key` for the next `calls` portal calls.
    void signedInFor(int calls, const QString& name, const QString& key) {
        for (int i = 0; i < calls; ++i)
            CredentialModel::portal.signedIn(name, key);
    }

    EventLog log = std::make_shared<QStringList>();
    FakeChat chat;
    FakeAgentTools* agent = nullptr;
    FakeProfile* profile = nullptr;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    int portalShown = 0;
};
