#pragma once

// Turns sent through the controller against the central model with fake account parts, the
// stand-in CLI (tests/fixtures/conversation/stub-codex) and recording turn services.

#include "AgentFakes.h"
#include "ManagerChatFixture.h"
#include "PendingAccountRead.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

inline const QString alice = QStringLiteral("alice");
inline const QString aliceKey = QStringLiteral("sk_alice-0123456789abcdef");
inline const QString sol = QStringLiteral("gpt-6-sol");

// The portal, answering every call for one signed-in account; calls may be held until the test
// releases them. A call still out when the test ends (the read a turn's ending starts) answers
// from state it shares, not from the portal object.
class TurnPortal : public AccountSource {
public:
    struct State;

private:
    // First: the fields below refer into it.
    std::shared_ptr<State> m_state = std::make_shared<State>();

public:
    struct State {
        QString name = alice;
        QString key = aliceKey;
        std::optional<ManagerFailure> failure;
        bool hold = false;
        QList<FakePortal::Call> calls;
        QList<std::shared_ptr<PendingAccountRead>> gates;
    };

    QCoro::Task<ManagerResult<ManagerAccount>>
    account(std::optional<QString> tokenName, std::optional<QString> expectedName) override {
        return answer(m_state, std::move(tokenName), std::move(expectedName));
    }
    bool atAccountPage() const override { return true; }

    void releaseAll() {
        m_state->hold = false;
        for (const auto& gate : m_state->gates)
            gate->finish(ManagerError::site);
    }
    // The lifecycle's reads of the account, as a turn's ending starts one.
    int reads() const {
        int count = 0;
        for (const FakePortal::Call& call : m_state->calls)
            count += !call.tokenName && !call.expectedName;
        return count;
    }

    State& state() { return *m_state; }
    QString& name = m_state->name;
    std::optional<ManagerFailure>& failure = m_state->failure;
    bool& hold = m_state->hold;
    QList<FakePortal::Call>& calls = m_state->calls;
    QList<std::shared_ptr<PendingAccountRead>>& gates = m_state->gates;

private:
    static QCoro::Task<ManagerResult<ManagerAccount>> answer(std::shared_ptr<State> state,
                                                             std::optional<QString> tokenName,
                                                             std::optional<QString> expectedName) {
        state->calls.append({tokenName, expectedName});
        if (state->hold) {
            auto gate = std::make_shared<PendingAccountRead>();
            state->gates.append(gate);
            co_await gate->result();
        } else {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        if (state->failure)
            co_return ManagerResult<ManagerAccount>(*state->failure);
        if (expectedName && *expectedName != state->name)
            co_return ManagerError::accountChanged;
        ManagerAccount account{state->name, QStringLiteral("¥1.00"), std::nullopt};
        if (tokenName)
            account.token = state->key;
        co_return account;
    }
};

// The artifact store: records each scan; a scan of `held` waits until it is released.
class RecordingScans : public ArtifactScans {
public:
    QCoro::Task<> scan(ArtifactWorkspace workspace, QString reason, std::stop_token) override {
        reasons.append(reason);
        workspaces.append(workspace);
        do {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        } while (reason == held);
    }

    QStringList reasons;
    QList<ArtifactWorkspace> workspaces;
    QString held;
};

// The gateway's streaming client: plays back events, then ends as told.
class FakeAnswers : public QuickAnswers {
public:
    QCoro::Task<std::optional<QuickError>> ask(QuickQuestion question, TurnEventHandler onEvent,
                                               CancelToken cancel) override {
        questions.append(question);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (cancel.isCancelled())
            co_return QuickError::cancelled();
        for (const ChatRunnerEvent& event : events)
            onEvent(event);
        co_return std::optional<QuickError>(error);
    }

    QList<QuickQuestion> questions;
    QList<ChatRunnerEvent> events;
    std::optional<QuickError> error;
};

// The accessibility side of window tasks.
class FakeWindowTasks : public WindowTasks {
public:
    QList<RunningApplication> targets(AppTool tool) const override {
        targetQueries.append(tool);
        return running;
    }
    bool trusted(bool prompt) override {
        trustChecks.append(prompt);
        if (prompt && promptSwitchesOn)
            trust = true;
        return trust;
    }
    QCoro::Task<std::optional<QuickError>> run(WindowTask task, TurnEventHandler onEvent,
                                               CancelToken) override {
        tasks.append(task);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (outcome)
            co_return outcome;
        onEvent(ChatRunnerEvent::Assistant{QStringLiteral("已点击确定。")});
        co_return std::nullopt;
    }

    std::optional<QuickError> outcome; // how every task ends; answered when absent

    QList<RunningApplication> running;
    bool trust = true;
    bool promptSwitchesOn = false;
    mutable QList<AppTool> targetQueries;
    QList<bool> trustChecks;
    QList<WindowTask> tasks;
};

// The central model with alice signed in, the CLI installed and the profile written for the
// selected model, so a project turn takes the short preparation.
class TurnModel : public AgentModel {
public:
    explicit TurnModel(QSettings* defaults) : AgentModel(defaults) {
        credentialServices().accounts = &accounts;
        setAccountName(alice);
        setIsInstalled(true);
        setImportedModel(sol);
        agent->profileModel = sol;
        modelList->answer = QSet<QString>{sol};
        defaults->setValue(configuredAccountKey, alice);
        defaults->setValue(configuredCLIAccountKey, alice);
        saveCredential(aliceKey);
    }

    using ManagerModel::nativeSession;
    using ManagerModel::setIsInstalled;
    using ManagerModel::setQuickAccess;

    int keyFetches() const {
        int count = 0;
        for (const FakePortal::Call& call : accounts.calls)
            count += call.tokenName.has_value();
        return count;
    }

    TurnPortal accounts;
};

// Everything a turn meets, ready for one test (or one row of a table).
struct TurnWorld {
    TurnWorld() {
        root = QFileInfo(dir.path()).canonicalFilePath();
        QDir().mkpath(model.profile->path = root + QStringLiteral("/support/Codex"));
        QFile config(model.profile->path + QStringLiteral("/config.toml"));
        if (config.open(QIODevice::WriteOnly))
            config.write("model = \"gpt-6-sol\"\n");
        model.agent->cli =
            AgentTools::CLI{QStringLiteral(ZT_FIXTURES_DIR "/conversation/stub-codex"),
                            QStringLiteral("本机 Codex CLI")};
        chat.setPanels(&panels);
        chat.setNativeLauncher(&native);
        model.setChatLifecycle(&chat);
    }
    ~TurnWorld() { model.setChatLifecycle(nullptr); }

    QString support() const { return root + QStringLiteral("/support"); }
    QString project() const { return root + QStringLiteral("/My Project"); }
    QString inProject(const char* name) const {
        return project() + u'/' + QString::fromLatin1(name);
    }

    // Chooses the project folder through the panel, as the user would.
    void chooseProject() {
        QDir().mkpath(project());
        chat.chooseFolder();
        panels.answer({QUrl::fromLocalFile(project())});
    }
    // What the stand-in CLI prints, and whether it keeps running until stopped.
    void script(const QByteArray& stdoutText, bool hold = false) const {
        write(inProject("stdout.txt"), stdoutText);
        if (hold)
            write(inProject("hold"), {});
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool finished(int ms = 15000) {
        return QTest::qWaitFor([this] { return !chat.running(); }, ms);
    }
    QList<ChatEntry::Role> roles() const {
        QList<ChatEntry::Role> list;
        for (const ChatEntry& entry : chat.messages())
            list.append(entry.role);
        return list;
    }

    QTemporaryDir dir;
    QString root;
    TempSettings settings;
    TurnModel model{settings.open()};
    FakePanels panels;
    FakeNative native;
    RecordingScans scans;
    FakeAnswers answers;
    FakeWindowTasks window;
    ManagerChat chat{model,
                     QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/support"),
                     {&scans, &answers, &window}};
};

class TurnFixture : public ::testing::Test, public TurnWorld {};
