/*
 * Builds a ManagerChat over a temporary directory, with fakes in place of the file panels, the
 * native launcher and the turn runner. The fakes record what the controller asks for, and the
 * panel fake keeps the callback until the test answers it. The probe sets private turn state and
 * returns the event handler, so a test can feed a turn's events by hand. Derived fixtures add an
 * account or conversations on top.
 */
#pragma once

#include "ChatPanels.h"
#include "IdleTurnServices.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "ModelServices.h"
#include "NativeLauncher.h"
#include "TempSettings.h"
#include "TurnRunner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

// Reaches the controller's turn state the way the turn code does, so tests can run a turn's
// events without the runners.
struct ManagerChatProbe {
    // A turn for `account` as sending starts it; returns its event handler.
    static ManagerChat::EventHandler beginTurn(ManagerChat& chat, const QString& account,
                                               std::shared_ptr<TurnRunner> runner = {}) {
        const QUuid id = QUuid::createUuid();
        chat.m_active = id;
        // Gives the turn a fresh stop state, so a stop request from an earlier turn does not carry
        // over.
        chat.m_turn.emplace();
        chat.m_runner = std::move(runner);
        chat.setRunning(true);
        chat.setProgress(ChatProgress::Kind::account);
        // The handler gets the same id that was stored as active above.
        return chat.eventHandler(id, account);
    }
    // The turn's own ending: buffered text shown, streamed rows forgotten, turn state cleared.
    static void endTurn(ManagerChat& chat) {
        chat.flushChunks();
        chat.clearTurnState();
    }
    static bool cancelled(const ManagerChat& chat) {
        // False both when there is no turn and when the turn has not been asked to stop.
        return chat.m_turn && chat.m_turn->stop_requested();
    }
    static void setThreads(ManagerChat& chat, const QList<ChatThread>& threads) {
        chat.setThreads(threads);
    }
    static void setStatus(ManagerChat& chat, const QString& status) { chat.setStatus(status); }
    static bool flushPending(const ManagerChat& chat) { return chat.m_displayTimer.isActive(); }
};

// The central model with the setters its own lifecycle uses, for arranging a state.
class TestModel : public ManagerModel {
public:
    explicit TestModel(QSettings* defaults) : ManagerModel(modelServices(defaults)) {}
    using ManagerModel::setAccountName;
    using ManagerModel::setBusy;
    using ManagerModel::setIsInstalled;
    using ManagerModel::setModels;
};

// Answers the controller's panels when the test says so.
class FakePanels : public ChatPanels {
public:
    bool canPresent() const override { return present; }
    void open(const OpenPanelRequest& request, std::function<void(QList<QUrl>)> done) override {
        requests.append(request);
        // Opening a second panel before the first is answered replaces the first callback, which
        // then never runs; requests keeps both entries.
        pending = std::move(done);
    }
    void answer(const QList<QUrl>& urls) {
        // Taken out before it is called, so a callback that opens another panel can store a new
        // one here. A second answer without a new open() fails at the assertion.
        auto done = std::exchange(pending, {});
        ASSERT_TRUE(done);
        done(urls);
    }

    // Answers canPresent() and nothing else: open() records a request even when this is false.
    bool present = true;
    QList<OpenPanelRequest> requests;
    std::function<void(QList<QUrl>)> pending;
};

class FakeNative : public NativeLauncher {
public:
    struct Opened {
        QUrl project;
        // Has no value when the controller passed no session.
        std::optional<QString> session;
        QString draft;
    };
    void installCodex() override { ++installs; }
    void openNative(const QUrl& project, const std::optional<QString>& session,
                    const QString& draft) override {
        opened.append({project, session, draft});
    }
    int installs = 0;
    QList<Opened> opened;
};

class FakeRunner : public TurnRunner {
public:
    // Counting is all it does; the turn goes on until something else ends it.
    void stop() override { ++stops; }
    int stops = 0;
};

class ManagerChatFixture : public ::testing::Test {
public:
    ManagerChatFixture() {
        // The controller gets plain pointers to these members, which have to outlive it.
        chat.setPanels(&panels);
        chat.setNativeLauncher(&native);
    }

    QString support() const { return dir.filePath(QStringLiteral("support")); }
    QString path(const QString& name) const { return dir.filePath(name); }

    static ChatThread thread(const QString& title, const QUrl& project, const QString& model,
                             bool quick = false) {
        ChatThread t;
        // Random, so two threads with the same title and project still differ.
        t.id = QUuid::createUuid();
        t.title = title;
        t.project = project;
        t.model = model;
        // Otherwise the field keeps the default that ChatThread gives it.
        if (quick)
            t.isQuick = true;
        return t;
    }

    // Members are built from here downwards and destroyed in reverse. The chat must stay last: it
    // is built from the model, the directory and the services, and goes away before them and
    // before the fakes it points to.
    QTemporaryDir dir;
    TempSettings settings;
    TestModel model{settings.open()};
    FakePanels panels;
    FakeNative native;
    IdleTurnServices services;
    ManagerChat chat{model, support(), services.services()};
};
