#pragma once

#include "AgentEvents.h"
#include "ChatRunError.h"
#include "ChatRunnerEvent.h"
#include "ProjectOptions.h"
#include "TurnRunner.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

class QProcess;

// Runs one project turn: the Codex CLI once, non-interactively, in the project folder, with the
// task prompt on its standard input and its JSON lines turned into events for the conversation
// controller. Lives on the main thread, where `run` must be called and where events are
// delivered, one at a time, in the order the agent printed them. One runner per turn; the caller
// keeps it until `run` has finished. Destroying it while a run is under way stops that run.
class ChatRunner final : public QObject, public TurnRunner {
    Q_OBJECT

public:
    using Event = ChatRunnerEvent;
    using EventHandler = std::function<void(const Event&)>;

    struct Request {
        QString cli;     // the CLI executable
        QString profile; // the private agent profile folder, holding "config.toml"
        QUrl project;    // file URL of the project folder: the child's working folder
        QString account; // the signed-in account name
        QString model;   // the model slug
        std::optional<QString> sessionID; // the agent thread to resume
        QString prompt;                   // the complete task prompt
        ProjectOptions options;
    };

    // How a run ended. A stop is not a failure; a failure carries the sentence the user sees.
    struct Outcome {
        enum class Kind { completed, stopped, failed };
        Kind kind = Kind::completed;
        ChatRunError error; // only for `failed`

        static Outcome failed(const QString& message) { return {Kind::failed, {message}}; }
        bool operator==(const Outcome&) const = default;
    };

    // Each step of the stop escalation, after the interrupt.
    static constexpr int terminateAfterMs = 700;
    static constexpr int killAfterMs = 1000;
    // How much of the agent's standard error is kept for mapping its failure.
    static constexpr qsizetype diagnosticsLimit = 8192;
    // The longest line of the agent's output that is read. A longer one fails the run and stops
    // the agent: a line without an end would otherwise be held in memory without limit.
    static constexpr qint64 maxLineBytes = qint64(16) << 20;

    explicit ChatRunner(QObject* parent = nullptr);
    ~ChatRunner() override;

    // One turn. Its checks fail before anything is written or started; a stop through `stop()`,
    // `cancel` or the runner's end gives `stopped` once the child has exited.
    QCoro::Task<Outcome> run(Request request, EventHandler onEvent, std::stop_token cancel = {});

    // Stops the running child: an interrupt now, then terminate and kill while it still runs.
    // Nothing happens when no child has been started.
    void stop() override;

    bool hasChild() const { return m_process != nullptr; }

    // The account's agent home ("Chat Sessions/<digest of the account>" beside the profile
    // folder), made if missing, with a fresh copy of the profile's "config.toml". Throws
    // AdapterError with the file system's own description.
    static QString accountState(const QString& profile, const QString& account);

    // The exact command line and environment of a turn.
    static QStringList arguments(const Request& request);
    static QProcessEnvironment environment(const QString& home, const QString& agentHome);
    // The "-c" overrides every agent run passes before the project options'.
    static QStringList overrides();

private:
    struct Run;

    static void interrupt(QProcess* process);
    static void escalate(QProcess* process);

    QPointer<QProcess> m_process; // the child of the running turn
    bool m_stopped = false;
};
