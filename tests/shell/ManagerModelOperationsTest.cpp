/*
 * Runs the operations a user starts, installing the CLI, importing a model and launching in a
 * project folder, against a fake installer, terminal and panel. The launch has two halves:
 * launchCodex presents the panel and returns without being busy, and the chosen folder then starts
 * the operation, which checks its conditions again before the terminal is opened. Install and
 * import become busy at once and are awaited with settle(). The fixture keeps raw pointers to
 * fakes the model owns, so tests can steer them and read their records.
 */
#include "AgentFakes.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QTest>

// The model's user-started operations against fakes of the installer, the terminal launch and
// the folder panel, with the credential and agent fakes of the preparation tests.
namespace {

const QString alice = QStringLiteral("alice");
const QString aliceKey = QStringLiteral("sk_alice-0123456789abcdef");
const QString sol = QStringLiteral("gpt-6-sol");
const QString luna = QStringLiteral("gpt-6-luna");
const QString installing = QStringLiteral("正在下载并核验官方 Codex CLI…");
const QString unfinished = QStringLiteral("操作未完成，请重试。");

class FakeSetup : public AgentSetup {
public:
    // Without `hold` the coroutine gets to its result without suspending. The call is counted
    // first, so an install that is still held is included in `installs`.
    QCoro::Task<ManagerResult<AgentTools::CLI>> install() const override {
        ++installs;
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Writes into the agent fake what a later detection will find. Left null, the install
        // changes nothing about discovery, as the failure cases need it.
        if (installed)
            *installed = AgentTools::CLI{QStringLiteral("/managed/bin/codex"),
                                         QStringLiteral("官方 Codex CLI 0.175.0")};
        co_return ManagerResult<AgentTools::CLI>(result);
    }
    // Records the folder before returning the result, so a refused launch leaves an entry as well.
    ManagerResult<void> launch(QString folder) const override {
        launches.append(folder);
        return launchResult;
    }

    ManagerResult<AgentTools::CLI> result = AgentTools::CLI{
        QStringLiteral("/managed/bin/codex"), QStringLiteral("官方 Codex CLI 0.175.0")};
    ManagerResult<void> launchResult;
    std::optional<AgentTools::CLI>* installed = nullptr; // what discovery finds afterwards
    mutable bool hold = false;
    mutable int installs = 0;
    mutable QStringList launches;
};

class FakePanel : public FolderPanel {
public:
    bool canPresent() const override { return presentable; }
    void present(Request request, std::function<void(std::optional<QString>)> done) override {
        requests.append(request);
        pending = std::move(done);
    }
    // An empty optional stands for a dismissed panel. The callback is taken out before it is
    // called, so one presentation can be answered once.
    void choose(const std::optional<QString>& folder) {
        auto done = std::move(pending);
        pending = nullptr;
        ASSERT_TRUE(done);
        done(folder);
    }

    bool presentable = true;
    QList<Request> requests;
    std::function<void(std::optional<QString>)> pending;
};

struct Fixture {
    TempSettings settings;
    AgentModel model{settings.open()};
    FakeSetup* setup = nullptr;
    FakePanel* panel = nullptr;

    Fixture() {
        auto fakeSetup = std::make_unique<FakeSetup>();
        setup = fakeSetup.get();
        // Points into the agent fake held by the model and is set before the setup is handed over.
        // An install thereby acts on the same CLI value that detection reads.
        setup->installed = &model.agent->cli;
        model.setAgentSetup(std::move(fakeSetup));
        auto fakePanel = std::make_unique<FakePanel>();
        panel = fakePanel.get();
        model.setFolderPanel(std::move(fakePanel));
        model.setAccountName(alice);
        model.modelList->answer = QSet<QString>{sol, luna};
        model.signedInFor(40, alice, aliceKey);
    }

    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model.busy(); }, 10000));
    }

    // A profile imported for `model` by this account, as a finished import leaves it.
    void imported(const QString& chosen) {
        // The model's memory, the agent's profile, both account preferences and the stored key are
        // set to agree with each other. The launch tests start from this state and then disturb
        // one condition at a time.
        model.setImportedModel(chosen);
        model.agent->profileModel = chosen;
        model.defaults().setValue(ManagerModel::configuredCLIAccountKey, alice);
        model.defaults().setValue(ManagerModel::configuredAccountKey, alice);
        ASSERT_TRUE(model.saveCredential(aliceKey).ok());
    }
};

} // namespace

TEST(ManagerModelInstall, TwoQuickPressesStartOneInstallAndTheCLIIsFound) {
    Fixture f;
    f.model.agent->cli.reset();
    // Keeps the first install running so that the second press really meets a busy model;
    // otherwise it might simply start a second install after the first.
    f.setup->hold = true;
    f.model.installCodex();
    f.model.installCodex();
    EXPECT_TRUE(f.model.busy());
    EXPECT_EQ(f.model.status(), installing);
    f.setup->hold = false;
    f.settle();
    EXPECT_EQ(f.setup->installs, 1);
    EXPECT_EQ(f.model.status(), QStringLiteral("已安装 官方 Codex CLI 0.175.0。"));
    // Shows that the installation is detected again as part of the operation, as the test never
    // calls for it.
    EXPECT_TRUE(f.model.isInstalled());
    EXPECT_EQ(f.model.installation(), QStringLiteral("官方 Codex CLI 0.175.0"));
}

TEST(ManagerModelInstall, FailuresEndAsTheirSentenceOrTheFallback) {
    struct Case {
        const char* name;
        ManagerFailure failure;
        QString status;
        bool portal;
    };
    // A failure with a text of its own is shown with that text; an empty description and a
    // cancellation both fall back to the general sentence. The sign-in failure is the one that
    // also brings up the portal.
    const Case cases[] = {
        {"own sentence", ManagerFailure::passedOn(QStringLiteral("Codex 官方下载暂不可用。")),
         QStringLiteral("Codex 官方下载暂不可用。"), false},
        {"no description", ManagerFailure::passedOn(QString()), unfinished, false},
        {"cancelled", ManagerFailure::cancelled(), unfinished, false},
        {"sign-in", ManagerError::signIn, QStringLiteral("请先登录 Zorvel Tamsel 账号。"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.setup->installed = nullptr;
        f.setup->result = c.failure;
        const int shown = f.model.portalShown;
        f.model.installCodex();
        f.settle();
        EXPECT_EQ(f.model.status(), c.status);
        EXPECT_EQ(f.model.portalShown > shown, c.portal);
        EXPECT_FALSE(f.model.busy());
    }
}

TEST(ManagerModelImport, StoresTheChoiceTheImportedModelAndTheStatus) {
    Fixture f;
    f.model.setSelectedModel(luna);
    f.model.importCodex();
    // Read before the event loop runs again, so this is the text of the first stage: permission is
    // verified before a profile is written.
    EXPECT_EQ(f.model.status(), QStringLiteral("正在验证账号的模型权限…"));
    f.settle();
    EXPECT_EQ(f.model.status(), QStringLiteral("已导入 gpt-6-luna，可以启动 Codex。"));
    EXPECT_EQ(f.model.importedModel(), luna);
    EXPECT_EQ(f.model.profile->prepared.size(), 1);
    // The record starts with the model's slug and a separator; what follows is left open here.
    EXPECT_TRUE(f.model.profile->prepared.first().startsWith(luna + u'|'));
    EXPECT_EQ(f.model.defaults().value(ManagerModel::configuredAccountKey).toString(), alice);
    EXPECT_EQ(f.model.defaults().value(ManagerModel::configuredCLIAccountKey).toString(), alice);
    EXPECT_EQ(f.model.defaults().value(ManagerModel::selectedModelKey).toString(), luna);
}

TEST(ManagerModelImport, AnAccountSwitchedWhileTheProfileIsWrittenStoresNothing) {
    Fixture f;
    // The switch happens while the profile is being written, so a check made at the start of the
    // import would miss it. The account has to be compared once more before the preferences are
    // stored.
    f.model.profile->during = [&f] { f.model.setAccountName(QStringLiteral("bob")); };
    f.model.importCodex();
    f.settle();
    EXPECT_EQ(f.model.status(), ManagerError(ManagerError::accountChanged).message());
    EXPECT_FALSE(f.model.importedModel());
    for (const QString& key :
         {ManagerModel::configuredAccountKey, ManagerModel::configuredCLIAccountKey,
          ManagerModel::selectedModelKey})
        EXPECT_FALSE(f.model.defaults().contains(key)) << key.toStdString();
}

TEST(ManagerModelImport, WithoutAnAccountItShowsThePortal) {
    Fixture f;
    f.model.clearAccount();
    // Counted after the clearing, so the increase belongs to importCodex.
    const int shown = f.model.portalShown;
    f.model.importCodex();
    EXPECT_FALSE(f.model.busy());
    EXPECT_GT(f.model.portalShown, shown);
    EXPECT_TRUE(f.model.profile->prepared.isEmpty());
}

TEST(ManagerModelLaunch, AProfileForAnotherModelRunsTheImportAndNoPanel) {
    Fixture f;
    f.imported(luna);
    // The profile was imported for luna and sol is now selected. The launch turns into an import
    // of sol and stops there: no folder is asked for and no terminal opened until the user
    // launches again.
    f.model.setSelectedModel(sol);
    f.model.launchCodex();
    f.settle();
    EXPECT_TRUE(f.panel->requests.isEmpty());
    EXPECT_EQ(f.model.importedModel(), sol);
    EXPECT_TRUE(f.setup->launches.isEmpty());
}

TEST(ManagerModelLaunch, ThePanelStartsAtTheLastProjectAndALaunchStoresIt) {
    Fixture f;
    f.imported(sol);
    f.model.launchCodex();
    ASSERT_EQ(f.panel->requests.size(), 1);
    EXPECT_EQ(f.panel->requests[0].title, QStringLiteral("选择 Codex 的项目文件夹"));
    EXPECT_EQ(f.panel->requests[0].button, QStringLiteral("打开项目"));
    EXPECT_EQ(f.panel->requests[0].start, std::nullopt);
    // Waiting for the user's choice does not count as a running operation, so the model stays free
    // while the panel is open.
    EXPECT_FALSE(f.model.busy());

    // The apostrophe and the spaces would break a path that is put together carelessly for a
    // shell; it has to reach the launch unchanged.
    const QString project = QStringLiteral("/home/alice/it's a project");
    f.panel->choose(project);
    EXPECT_EQ(f.model.status(), QStringLiteral("正在打开 Codex CLI…"));
    f.settle();
    EXPECT_EQ(f.setup->launches, QStringList{project});
    EXPECT_EQ(f.model.status(),
              QStringLiteral("已打开 Codex CLI。模型用量从 Zorvel Tamsel 余额扣除。"));
    EXPECT_EQ(f.model.defaults().value(ManagerModel::lastProjectKey).toString(), project);

    // The second launch starts the panel at the stored folder, where the first had none to offer.
    f.model.launchCodex();
    ASSERT_EQ(f.panel->requests.size(), 2);
    EXPECT_EQ(f.panel->requests[1].start, project);
}

TEST(ManagerModelLaunch, WhatChangedBeforeTheFolderWasChosenFailsTheLaunch) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> meanwhile;
        QString status;
    };
    // The first three rows undo a condition that held when the panel opened. Selecting luna
    // against a profile for sol reports the model as unavailable; a profile of bob's and a
    // sign-out both report a changed account. In the last row the checks pass and the terminal
    // itself fails.
    const Case cases[] = {
        {"another model chosen", [](Fixture& f) { f.model.setSelectedModel(luna); },
         ManagerError(ManagerError::modelUnavailable).message()},
        {"profile imported by another account",
         [](Fixture& f) {
             f.model.defaults().setValue(ManagerModel::configuredCLIAccountKey,
                                         QStringLiteral("bob"));
         },
         ManagerError(ManagerError::accountChanged).message()},
        {"signed out", [](Fixture& f) { f.model.clearAccount(); },
         ManagerError(ManagerError::accountChanged).message()},
        {"the terminal refused",
         [](Fixture& f) {
             f.setup->launchResult =
                 ManagerFailure::passedOn(QStringLiteral("无法打开终端来启动 Codex。"));
         },
         QStringLiteral("无法打开终端来启动 Codex。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.imported(sol);
        f.model.launchCodex();
        // Has to come between the opening of the panel and the choice, since earlier changes could
        // keep the panel from appearing at all.
        c.meanwhile(f);
        f.panel->choose(QStringLiteral("/p"));
        f.settle();
        EXPECT_EQ(f.model.status(), c.status);
        // The folder is remembered after a successful launch, so a refused one does not become the
        // next starting point.
        EXPECT_FALSE(f.model.defaults().contains(ManagerModel::lastProjectKey));
    }
}

TEST(ManagerModelLaunch, NothingHappensWhileBusyWithASheetOrWhenThePanelIsDismissed) {
    Fixture f;
    f.imported(sol);
    f.panel->presentable = false;
    f.model.launchCodex();
    EXPECT_TRUE(f.panel->requests.isEmpty());

    f.panel->presentable = true;
    f.model.setBusy(true);
    f.model.launchCodex();
    EXPECT_TRUE(f.panel->requests.isEmpty());
    // Released again, or the launch below would be dropped before it reached the panel.
    f.model.setBusy(false);

    f.model.launchCodex();
    // A dismissal ends the launch quietly: the model never becomes busy and no folder reaches the
    // terminal.
    f.panel->choose(std::nullopt);
    EXPECT_FALSE(f.model.busy());
    EXPECT_TRUE(f.setup->launches.isEmpty());
}
