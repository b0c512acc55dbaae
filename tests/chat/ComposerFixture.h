#pragma once

#include "ChatComposer.h"
#include "ChatPanels.h"
#include "ChatScreenState.h"
#include "ChatViewFixture.h"
#include "ComposerControls.h"
#include "PrimaryActionHooks.h"
#include "TaskEditor.h"

#include <QCoro/QCoroTimer>

// The central model with the setters its lifecycle and installer use, for arranging a state.
class SituationModel : public ManagerModel {
public:
    explicit SituationModel(QSettings* defaults) : ManagerModel(modelServices(defaults)) {}
    using ManagerModel::setAccountState;
    using ManagerModel::setBusy;
    using ManagerModel::setIsInstalled;
    using ManagerModel::setModelControls;
    using ManagerModel::setModels;
};

// The model's installer, counted; an install stays in progress while `*hold` is true.
class CountingSetup : public AgentSetup {
public:
    CountingSetup(int* installs, const bool* hold) : m_installs(installs), m_hold(hold) {}
    QCoro::Task<ManagerResult<AgentTools::CLI>> install() const override {
        ++*m_installs;
        while (*m_hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return ManagerFailure::cancelled();
    }
    ManagerResult<void> launch(QString) const override { return ManagerFailure::cancelled(); }

private:
    int* m_installs;
    const bool* m_hold;
};

// Open panels that answer at once with the prepared choice.
class AnsweringPanels : public ChatPanels {
public:
    bool canPresent() const override { return true; }
    void open(const OpenPanelRequest& request, std::function<void(QList<QUrl>)> done) override {
        requests.append(request);
        done(answer);
    }
    QList<QUrl> answer;
    QList<OpenPanelRequest> requests;
};

inline ModelControls catalogEntry(const QString& slug, const QStringList& efforts,
                                  std::optional<QString> defaultLevel = std::nullopt,
                                  std::optional<qint64> window = std::nullopt,
                                  std::optional<qint64> maxWindow = std::nullopt) {
    ModelControls controls;
    controls.slug = slug;
    QList<ModelControls::Level> levels;
    for (const QString& effort : efforts)
        levels.append({effort});
    controls.supported_reasoning_levels = levels;
    controls.default_reasoning_level = std::move(defaultLevel);
    controls.context_window = window;
    controls.max_context_window = maxWindow;
    return controls;
}

// One chat screen on the real controller, whose primary action's send is counted.
class ComposerFixture : public ::testing::Test {
public:
    ComposerFixture() {
        chat.setPanels(&panels);
        model.setAgentSetup(std::make_unique<CountingSetup>(&installs, &holdInstall));
    }

    // `countSends` false leaves the button on the controller's real `send()`.
    ChatView& show(QSize size = {1140, 760}, bool countSends = true) {
        view = std::make_unique<ChatView>(
            &model, &chat, [] {}, artifacts.services(), urls);
        if (countSends)
            view->primaryActionHooks().send = [this] { ++sent; };
        view->resize(size);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ChatViewFixture::settle();
        return *view;
    }

    // Signed in, the CLI installed and a project folder chosen: the send variant.
    void ready() {
        model.setAccountState(ManagerModel::AccountState::signedIn);
        model.setIsInstalled(true);
        chooseFolder(dir.path());
    }

    void chooseFolder(const QString& path) {
        panels.answer = {QUrl::fromLocalFile(path)};
        chat.chooseFolder();
    }

    ComposerControls& controls() const { return *view->composer()->controls(); }
    TaskEditor& editor() const { return *view->composer()->editor(); }

    QTemporaryDir dir;
    TempSettings settings;
    SituationModel model{settings.open()};
    IdleTurnServices services;
    ManagerChat chat{model, dir.path(), services.services()};
    TestArtifacts artifacts{dir.path()};
    RecordingUrlOpener urls;
    AnsweringPanels panels;
    std::unique_ptr<ChatView> view;
    int sent = 0;
    int installs = 0;
    bool holdInstall = false;
};
