// Opening the native session from the model: what it is opened with, when it is not opened at
// all, and what closing it does.

#include "TurnFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The terminal sheet: records each launch and hands back a session the test can close.
class FakeNativeSessions : public NativeSessions {
public:
    // Stands for one open sheet. Its handler runs on the first close() alone.
    class Session : public NativeSessionControl {
    public:
        explicit Session(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}
        void close() override {
            // The member is emptied before the handler runs, so a second close(), or one made from
            // within the handler, finds nothing left to call.
            if (auto handler = std::exchange(m_onClose, {}))
                handler();
        }

    private:
        std::function<void()> m_onClose;
    };

    bool canPresent() const override { return presentable; }
    std::shared_ptr<NativeSessionControl> present(Launch launch,
                                                  std::function<void()> onClose) override {
        launches.append(launch);
        auto session = std::make_shared<Session>(std::move(onClose));
        // The list shares ownership with the model, which lets a test close a session after the
        // model has turned to a newer one.
        sessions.append(session);
        return session;
    }

    bool presentable = true;
    QList<Launch> launches;
    QList<std::shared_ptr<Session>> sessions;
};

struct NativeWorld : TurnWorld {
    NativeWorld() {
        auto fake = std::make_unique<FakeNativeSessions>();
        // Taken before the move below hands the fake to the model. The pointer owns nothing and
        // holds only as long as the model keeps these sessions.
        sessions = fake.get();
        model.setNativeSessions(std::move(fake));
        // Creates the folder without choosing it in the controller, since open() passes the
        // project itself.
        QDir().mkpath(project());
    }
    // The controller the model looks at: the one that follows its account.
    ManagerChat& modelChat() { return chat; }
    // Only starts the opening. Wait with idle() before looking at the launches, as the preparation
    // is still going on when this returns.
    void open(const QString& draft = QStringLiteral("/review")) {
        model.openNative(QUrl::fromLocalFile(project()), session, draft);
    }
    bool idle() {
        return QTest::qWaitFor([this] { return !model.busy(); }, 5000);
    }

    FakeNativeSessions* sessions = nullptr;
    const QString session = QStringLiteral("01a28249-d125-7342-8c6c-f614e6af33ae");
};

class NativeOpening : public ::testing::Test, public NativeWorld {};

} // namespace

TEST_F(NativeOpening, OpensWithTheAccountsHomeAndBranchesFromTheSession) {
    ProjectOptions options;
    options.effort = QStringLiteral("high");
    model.setProjectOptions(options);
    open();
    // Busy and its status are set before openNative() returns, while the launch follows only after
    // the preparation.
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.status(), QStringLiteral("正在打开 Codex 原生会话…"));
    ASSERT_TRUE(idle());

    ASSERT_EQ(sessions->launches.size(), 1);
    const NativeSessions::Launch launch = sessions->launches.first();
    EXPECT_EQ(launch.cli, model.agent->cli->path);
    EXPECT_EQ(launch.home, model.profile->accountHome(alice).value());
    EXPECT_EQ(launch.project, QUrl::fromLocalFile(project()));
    EXPECT_EQ(launch.model, sol);
    EXPECT_EQ(launch.options, model.projectOptions());
    // The given session is passed as the one to branch from.
    EXPECT_EQ(launch.fork, session);
    EXPECT_EQ(launch.draft, QStringLiteral("/review"));
    EXPECT_EQ(model.status(), QString());
    EXPECT_TRUE(model.nativeSession());
}

TEST_F(NativeOpening, TheComposersDraftWinsOverTheTextAskedFor) {
    modelChat().setDraft(QStringLiteral("  /model 这段草稿"));
    open();
    ASSERT_TRUE(idle());
    ASSERT_EQ(sessions->launches.size(), 1);
    // The draft is passed on with its leading blanks, unlike a slash command sent from the
    // composer, which is trimmed first.
    EXPECT_EQ(sessions->launches.first().draft, QStringLiteral("  /model 这段草稿"));
}

TEST(ManagerModelNative, NothingOpensWhileBusyRunningSignedOutOrWithoutTheWindow) {
    struct Row {
        const char* name;
        std::function<void(NativeWorld&)> arrange;
    };
    const Row rows[] = {
        {"busy", [](NativeWorld& w) { w.model.setBusy(true); }},
        {"a turn runs", [](NativeWorld& w) { ManagerChatProbe::beginTurn(w.modelChat(), alice); }},
        {"signed out", [](NativeWorld& w) { w.model.setAccountName(std::nullopt); }},
        {"no window, or a sheet on it", [](NativeWorld& w) { w.sessions->presentable = false; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NativeWorld w;
        row.arrange(w);
        // Read after the row is arranged, because the arrangement itself may change the status.
        const QString status = w.model.status();
        w.open();
        // An opening begun by mistake would need the event loop to get on, so the loop is given a
        // moment before the lists are checked for being empty.
        QTest::qWait(20);
        EXPECT_TRUE(w.sessions->launches.isEmpty());
        EXPECT_TRUE(w.model.accounts.calls.isEmpty()) << "nothing was prepared";
        EXPECT_EQ(w.model.status(), status);
    }
}

TEST_F(NativeOpening, APreparationFailureEndsAsItsSentence) {
    model.agent->cli.reset();
    open();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(sessions->launches.isEmpty());
    EXPECT_EQ(model.status(), QStringLiteral("Zorvel Tamsel 账号已切换，请重新导入模型。"));

    // Restores the CLI, so that the second attempt can fail only at the account's home.
    model.agent->cli = AgentTools::CLI{QStringLiteral("/bin/codex"), QStringLiteral("本机")};
    model.profile->homeFailure = ManagerFailure::passedOn(QStringLiteral("无法创建文件夹。"));
    open();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(sessions->launches.isEmpty());
    EXPECT_EQ(model.status(), QStringLiteral("无法创建文件夹。"));
}

TEST_F(NativeOpening, ClosingReadsTheAccountUnlessANewerSessionIsOpen) {
    open();
    ASSERT_TRUE(idle());
    ASSERT_EQ(sessions->sessions.size(), 1);
    const int reads = model.accounts.reads();
    sessions->sessions.first()->close();
    EXPECT_FALSE(model.nativeSession());
    EXPECT_EQ(model.accounts.reads(), reads + 1);

    // Two openings without a close between them. Together with the one closed above they make
    // three sessions: index 1 is the older and index 2 the one the model holds.
    open();
    ASSERT_TRUE(idle());
    open();
    ASSERT_TRUE(idle());
    ASSERT_EQ(sessions->sessions.size(), 3);
    ASSERT_EQ(model.nativeSession(), sessions->sessions.last());
    // The older of the two ends late: the newer one stays and nothing is read.
    sessions->sessions.at(1)->close();
    EXPECT_EQ(model.nativeSession(), sessions->sessions.last());
    // Still the single read from the first close, as the late end of the older session added none.
    EXPECT_EQ(model.accounts.reads(), reads + 1);

    // A change of account closes the open one, which reads the account as any close does.
    model.clearAccount();
    EXPECT_FALSE(model.nativeSession());
}
