#include "ChatRunner.h"

#include "AdapterError.h"
#include "CanonicalUuid.h"
#include "CodexAdapter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>

#include <memory>

#include <signal.h>

namespace {

ChatRunner::Outcome stoppedRun() {
    return {ChatRunner::Outcome::Kind::stopped, {}};
}

} // namespace

// What the output of one run has told so far; lives in the run's own frame.
struct ChatRunner::Run {
    AgentEvents::RunState state;
    QByteArray diagnostics; // the tail of standard error
    bool reading = false;   // lines are being handed out; a nested call must not reorder them
    bool overlong = false;  // a line passed maxLineBytes: nothing more is read
};

ChatRunner::ChatRunner(QObject* parent) : QObject(parent) {}

ChatRunner::~ChatRunner() {
    stop();
}

QCoro::Task<ChatRunner::Outcome> ChatRunner::run(Request request, EventHandler onEvent,
                                                 std::stop_token cancel) {
    if (m_process)
        co_return Outcome::failed(QStringLiteral("当前任务还在运行。"));
    if (request.account.isEmpty() || request.model.isEmpty() || request.prompt.isEmpty() ||
        !request.project.isLocalFile() || !QFileInfo(request.project.toLocalFile()).isDir())
        co_return Outcome::failed(QStringLiteral("请确认已登录、选好了项目，并输入任务。"));
    if (request.sessionID && !CanonicalUuid::matches(*request.sessionID))
        co_return Outcome::failed(QStringLiteral("找不到这次对话，请新建对话后重试。"));
    if (cancel.stop_requested())
        co_return stoppedRun();

    QString agentHome;
    try {
        agentHome = accountState(request.profile, request.account);
    } catch (const AdapterError& error) {
        co_return Outcome::failed(error.description());
    }

    // The run's state and its child belong to this frame, not to the runner: a runner destroyed
    // meanwhile only stops the child, and the frame finishes once the child has exited.
    Run run;
    const auto process = std::make_unique<QProcess>();
    QPointer<ChatRunner> self(this);
    process->setProgram(request.cli);
    process->setArguments(arguments(request));
    process->setWorkingDirectory(request.project.toLocalFile());
    process->setProcessEnvironment(environment(QDir::homePath(), agentHome));
    process->setProcessChannelMode(QProcess::SeparateChannels);

    const auto discarding = [&] { return !self || self->m_stopped || cancel.stop_requested(); };
    // Hands every complete line (and, at the end, an unterminated last one) to the mapping; each
    // line's events reach the controller before the next line is read.
    const auto overlong = [&] {
        run.overlong = true;
        run.state.failure = QStringLiteral("output line too long");
        process->closeReadChannel(QProcess::StandardOutput);
        process->readAllStandardOutput();
        interrupt(process.get());
    };
    const auto readLines = [&](bool toEnd) {
        if (run.reading || run.overlong)
            return;
        run.reading = true;
        while (process->canReadLine() || (toEnd && process->bytesAvailable() > 0)) {
            const QByteArray line = process->readLine();
            if (line.size() > maxLineBytes) {
                overlong();
                break;
            }
            if (!discarding())
                AgentEvents::handleLine(line, run.state, onEvent);
        }
        if (!run.overlong && process->bytesAvailable() > maxLineBytes)
            overlong();
        run.reading = false;
    };
    const auto keepDiagnostics = [&] {
        run.diagnostics += process->readAllStandardError();
        if (run.diagnostics.size() > diagnosticsLimit)
            run.diagnostics = run.diagnostics.right(diagnosticsLimit);
    };
    connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
            [&] { readLines(false); });
    connect(process.get(), &QProcess::readyReadStandardError, process.get(), keepDiagnostics);
    connect(process.get(), &QProcess::errorOccurred, process.get(),
            [&](QProcess::ProcessError error) {
                if (error != QProcess::ReadError)
                    return;
                interrupt(process.get());
                run.state.failure = QStringLiteral("output stream closed");
            });

    // A program that cannot be started reports no start, only a change of state.
    process->start(QIODevice::ReadWrite);
    while (process->state() == QProcess::Starting)
        co_await qCoro(process.get(), &QProcess::stateChanged);
    if (process->state() != QProcess::Running) {
        process->disconnect();
        co_return Outcome::failed(QStringLiteral("无法启动 Codex CLI，请在管理器里重新安装。"));
    }
    if (self) {
        self->m_process = process.get();
        self->m_stopped = false;
    } else {
        interrupt(process.get());
    }

    // A cancelled turn stops the child as a user stop does, on the main thread, and only while
    // this runner still runs this very child.
    const QPointer<QProcess> child(process.get());
    const std::stop_callback onCancel(cancel, [self, child] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, child] {
                if (self && child && self->m_process == child)
                    self->stop();
            },
            Qt::QueuedConnection);
    });

    // Written in the background by the event loop while the output is read, so neither side can
    // fill a pipe and block the other. A child that closed its input only makes the write fail.
    process->write(request.prompt.toUtf8());
    process->closeWriteChannel();

    if (process->state() != QProcess::NotRunning)
        co_await qCoro(*process).waitForFinished(-1);
    readLines(true);
    keepDiagnostics();
    process->disconnect();

    const bool stopped = discarding();
    if (self && self->m_process == process.get())
        self->m_process = nullptr;
    if (stopped)
        co_return stoppedRun();
    if (run.state.completed && !run.overlong && process->exitStatus() == QProcess::NormalExit &&
        process->exitCode() == 0)
        co_return Outcome{};
    co_return Outcome::failed(
        AgentEvents::failureMessage(run.state, QString::fromUtf8(run.diagnostics)));
}

void ChatRunner::stop() {
    if (!m_process)
        return;
    m_stopped = true;
    interrupt(m_process);
}

// An interrupt asks the agent to stop; the escalation follows while it still runs.
void ChatRunner::interrupt(QProcess* process) {
    if (process->state() != QProcess::Running)
        return;
    ::kill(pid_t(process->processId()), SIGINT);
    escalate(process);
}

// Runs on its own timers, whatever happens to the turn: each step acts only while the child still
// runs, and the timers go with the child's process object.
void ChatRunner::escalate(QProcess* process) {
    const QPointer<QProcess> child(process);
    QTimer::singleShot(terminateAfterMs, process, [child] {
        if (child->state() == QProcess::Running)
            child->terminate();
        QTimer::singleShot(killAfterMs, child, [child] {
            if (child->state() == QProcess::Running)
                child->kill();
        });
    });
}

QString ChatRunner::accountState(const QString& profile, const QString& account) {
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString parent = QFileInfo(QDir::cleanPath(profile)).path();
    const QString home = QDir(parent).filePath(QStringLiteral("Chat Sessions/") + digest);
    CodexAdapter::makeDirectory(home);

    QFile source(QDir(profile).filePath(QStringLiteral("config.toml")));
    if (!source.open(QIODevice::ReadOnly))
        throw AdapterError(source.errorString());
    const QByteArray config = source.readAll();
    if (source.error() != QFileDevice::NoError)
        throw AdapterError(source.errorString());
    QSaveFile copy(QDir(home).filePath(QStringLiteral("config.toml")));
    // Unbuffered, so a short write cannot slip past commit() (see CodexAdapter::writePrivate).
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        copy.write(config) != config.size() || !copy.commit())
        throw AdapterError(copy.errorString());
    return home;
}

QStringList ChatRunner::overrides() {
    return {
        QStringLiteral("-c"), QStringLiteral("model_provider=\"zorvel_tamsel\""),
        QStringLiteral("-c"), QStringLiteral("tool_output_token_limit=24000"),
        QStringLiteral("-c"), QStringLiteral("model_providers.zorvel_tamsel.request_max_retries=0"),
        QStringLiteral("-c"), QStringLiteral("model_providers.zorvel_tamsel.stream_max_retries=0")};
}

QStringList ChatRunner::arguments(const Request& request) {
    QStringList list = {QStringLiteral("--no-daemon"), QStringLiteral("exec"),
                        QStringLiteral("--sandbox"),   QStringLiteral("workspace-write"),
                        QStringLiteral("--color"),     QStringLiteral("never")};
    if (request.sessionID)
        list << QStringLiteral("resume");
    list << QStringLiteral("--skip-git-repo-check") << QStringLiteral("--json")
         << QStringLiteral("--model") << request.model;
    list << overrides() << request.options.arguments();
    if (request.sessionID)
        list << *request.sessionID;
    list << QStringLiteral("-");
    return list;
}

QProcessEnvironment ChatRunner::environment(const QString& home, const QString& agentHome) {
    CodexAdapter::Places places;
    places.home = home;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("CODEX_HOME"), agentHome);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("NO_PROXY"), QStringLiteral("localhost,127.0.0.1,::1"));
    environment.insert(QStringLiteral("PATH"), CodexAdapter(places).preferredPath());
    // The agent's authentication command reads the keyring over the session bus.
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!bus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    return environment;
}
