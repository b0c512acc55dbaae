#pragma once

#include "AppTargets.h"
#include "ArtifactWorkspace.h"
#include "CancelToken.h"
#include "ChatRunnerEvent.h"
#include "QuickChatMessage.h"
#include "QuickError.h"
#include "RunningApplication.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <stop_token>

// What a turn reaches besides the central model and the agent task runner. Each is a small
// interface: the application hands the controller the real ones, tests their own.

using TurnEventHandler = std::function<void(const ChatRunnerEvent&)>;

// The artifact store as a project task uses it: one scan that records changed files under a
// reason. Its result and its failures never matter to the turn.
class ArtifactScans {
public:
    virtual ~ArtifactScans() = default;
    virtual QCoro::Task<> scan(ArtifactWorkspace workspace, QString reason,
                               std::stop_token stop) = 0;
};

// One quick question: the conversation's context streamed to the gateway's responses endpoint.
struct QuickQuestion {
    QUrl endpoint;
    QString token;
    QString model;
    QList<QuickChatMessage> messages;
    QUuid threadID;
    std::optional<QString> effort;
};

// The gateway's streaming client: nullopt when the answer arrived, else why not (a cancellation
// when `cancel` was used).
class QuickAnswers {
public:
    virtual ~QuickAnswers() = default;
    virtual QCoro::Task<std::optional<QuickError>>
    ask(QuickQuestion question, TurnEventHandler onEvent, CancelToken cancel) = 0;
};

// One window task: the tool rounds against the target application's window.
struct WindowTask {
    QUrl endpoint;
    QString token;
    QString model;
    QList<QuickChatMessage> messages;
    QUuid threadID;
    RunningApplication target;
    QString targetName;
    bool allowActions = false;
};

// The accessibility side of window tasks: the applications a task may work on, the permission
// to read and operate them, and the tool loop bound to one target for one turn.
class WindowTasks : public AppTargets {
public:
    // Whether this process may use the accessibility interface; with `prompt`, the system is
    // asked to show its own permission prompt when it may not.
    virtual bool trusted(bool prompt) = 0;
    virtual QCoro::Task<std::optional<QuickError>> run(WindowTask task, TurnEventHandler onEvent,
                                                       CancelToken cancel) = 0;
};

// Not owned; `scans` and `quick` are always given. Without `window`, no running application is a
// window task's target.
struct TurnServices {
    ArtifactScans* scans = nullptr;
    QuickAnswers* quick = nullptr;
    WindowTasks* window = nullptr;
};

class ArtifactLibrary;

// The artifact library's scans; the library must outlive it.
class LibraryScans : public ArtifactScans {
public:
    explicit LibraryScans(ArtifactLibrary& library) : m_library(library) {}
    QCoro::Task<> scan(ArtifactWorkspace workspace, QString reason, std::stop_token stop) override;

private:
    ArtifactLibrary& m_library;
};

// The gateway's streaming client.
class GatewayAnswers : public QuickAnswers {
public:
    QCoro::Task<std::optional<QuickError>> ask(QuickQuestion question, TurnEventHandler onEvent,
                                               CancelToken cancel) override;
};
