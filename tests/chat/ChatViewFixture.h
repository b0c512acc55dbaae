/*
 * Shared ground for the chat screen tests: a real controller and model on temporary storage, with
 * a view built on demand by show(). Tests push state into the controller through the probe's
 * static forwards, build messages and threads with the two free functions, and then call settle()
 * so the widgets can follow. The view holds pointers to the model and the controller, so those
 * must outlive it.
 */
#pragma once

#include "ChatView.h"
#include "IdleTurnServices.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "ModelServices.h"
#include "RecordingDesktop.h"
#include "TempSettings.h"
#include "TestArtifacts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Arranges the controller's published state the way its own turn and history code sets it.
struct ManagerChatProbe {
    static void setThreads(ManagerChat& chat, const QList<ChatThread>& threads) {
        chat.setThreads(threads);
    }
    static void setSelectedID(ManagerChat& chat, const std::optional<QUuid>& id) {
        chat.setSelectedID(id);
    }
    static void setPendingPrompt(ManagerChat& chat, const std::optional<ChatEntry>& entry) {
        chat.setPendingPrompt(entry);
    }
    static void setStatus(ManagerChat& chat, const QString& status) { chat.setStatus(status); }
    static void setRunning(ManagerChat& chat, bool running) { chat.setRunning(running); }
    static void setProgress(ManagerChat& chat, const std::optional<ChatProgress>& progress) {
        chat.setProgress(progress);
    }
    static void setStartedAt(ManagerChat& chat, const std::optional<QDateTime>& startedAt) {
        chat.setStartedAt(startedAt);
    }
};

// The central model with the setters of its own operations, for arranging a state.
class TestModel : public ManagerModel {
public:
    // The using-declaration below makes setStatus public on this class, so a test can set a status
    // line without running a model operation.
    explicit TestModel(QSettings* defaults) : ManagerModel(modelServices(defaults)) {}
    using ManagerModel::setStatus;
};

inline ChatEntry entry(ChatEntry::Role role, const QString& text) {
    ChatEntry e;
    e.role = role;
    e.text = text;
    return e;
}

// Each call draws a new id, so threads with equal titles remain distinct. Without messages the
// thread is an empty conversation.
inline ChatThread thread(const QString& title, QList<ChatEntry> messages = {}) {
    ChatThread t;
    t.id = QUuid::createUuid();
    t.title = title;
    t.project = QUrl::fromLocalFile(QStringLiteral("/tmp/project"));
    t.model = ManagerModel::defaultModel;
    t.messages = std::move(messages);
    return t;
}

// One chat screen on the real controller, shown in a window of its own.
class ChatViewFixture : public ::testing::Test {
public:
    // Waits until the window is exposed, since focus, layout and grabbed pixels mean little before
    // that. A second call replaces the earlier view.
    ChatView& show(QSize size = {1140, 760}) {
        view = std::make_unique<ChatView>(
            &model, &chat, [this] { ++settingsOpened; }, artifacts.services(), urls);
        view->resize(size);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return *view;
    }

    // Lets queued layout, show and focus work run.
    static void settle() {
        // One round can post events that only the next handles, such as a layout after a show.
        // Deferred deletions are flushed separately, because processEvents() alone may leave them
        // queued and a closed sheet would still be found.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order matters: members are built downwards and destroyed upwards. The directory precedes
    // the objects that take its path, the settings precede the model, and the view comes after
    // everything it refers to, so it goes first.
    QTemporaryDir dir;
    TempSettings settings;
    TestModel model{settings.open()};
    IdleTurnServices services;
    ManagerChat chat{model, dir.path(), services.services()};
    TestArtifacts artifacts{dir.path()};
    RecordingUrlOpener urls;
    std::unique_ptr<ChatView> view;
    int settingsOpened = 0;
};
