/*
 * Takes one sent request through a chat turn, from fetching credentials to putting the controller
 * back to rest. The body is a coroutine that obtains a token or a prepared agent, places the
 * request in the conversation list, then hands over to the agent runner or to the gateway.
 * Placement must come before the hand-over, because both branches read the turn's conversation
 * from the front of the list. Whatever the result, an ending sets the status and goes through
 * finishTurn(), which ignores a turn that is no longer active. A stop arrives through a stop token
 * and is also passed on to a cancel token for the calls that take one.
 */
#include "ManagerChat.h"

#include "AccountPortal.h"
#include "ChatRunner.h"
#include "ManagerModel.h"

#include <QPointer>

#include <memory>

namespace {

const QString stoppedText = QStringLiteral("已停止");
// The two scan reasons of a project task: one is recorded before the agent starts, the other after
// it ends.
const QString beforeTask = QStringLiteral("任务前");
const QString afterTask = QStringLiteral("任务后");
const QString chooseTarget = QStringLiteral("请先选择一个正在运行的目标应用。");

// Why a runner did not finish its turn: stopped, or an error with the sentence to show.
struct RunFailure {
    // When true, the description stays unused and the ending shows the stopped text.
    bool cancelled = false;
    QString description;

    static RunFailure stopped() { return {true, QString()}; }
    static RunFailure error(const QString& description) { return {false, description}; }
};

// Appends the last path segment without doubling or losing the slash: a base path of "/v1" and one
// of "/v1/" both give "/v1/responses", and an empty path gives "/responses".
QUrl responsesEndpoint(const QUrl& apiBase) {
    QUrl endpoint = apiBase;
    QString path = endpoint.path();
    if (!path.endsWith(u'/'))
        path.append(u'/');
    endpoint.setPath(path + QStringLiteral("responses"));
    return endpoint;
}

} // namespace

// The body of one turn and its endings. Everything runs on the main thread; each wait may
// outlast the controller, the turn's place as the active turn or its account, so every step after
// a wait first looks at all three. The frame owns the request, the runner and the cancel handles,
// so it lives on through its own suspensions whatever happens to the controller meanwhile.
struct ManagerChat::Turn {
    // Takes the request by value, so the coroutine frame keeps its own copy after startTurn() has
    // returned.
    static QCoro::Task<> run(QPointer<ManagerChat> chat, TurnRequest request, std::stop_token stop);
    // Both branches return nullopt for success. They may take the request by reference because
    // run() awaits them and its frame holds the object until they are done.
    static QCoro::Task<std::optional<RunFailure>> project(QPointer<ManagerChat> chat,
                                                          const TurnRequest& request,
                                                          PreparedAgent agent, std::stop_token stop,
                                                          EventHandler handler);
    static QCoro::Task<std::optional<RunFailure>> gateway(QPointer<ManagerChat> chat,
                                                          const TurnRequest& request, QString key,
                                                          CancelToken cancel, std::stop_token stop,
                                                          EventHandler handler);
    // The after-task scan: a stop of the turn does not shorten it.
    static QCoro::Task<> captureTaskArtifacts(ArtifactScans& scans, ArtifactWorkspace workspace);

    // The endings take a plain reference, so the caller must have checked its QPointer since the
    // last wait.
    static void succeed(ManagerChat& chat, const TurnRequest& request);
    static void failRun(ManagerChat& chat, const TurnRequest& request, const RunFailure& failure,
                        bool cancelled);
    static void failEarly(ManagerChat& chat, const TurnRequest& request,
                          const std::optional<ManagerFailure>& failure, bool cancelled);
};

// The returned task is not kept. A QCoro task starts running at once and continues after its
// handle is gone, so this call returns at the first real suspension of run().
void ManagerChat::startTurn(const TurnRequest& request, std::stop_token stop) {
    Turn::run(QPointer<ManagerChat>(this), request, std::move(stop));
}

QCoro::Task<> ManagerChat::Turn::run(QPointer<ManagerChat> chat, TurnRequest request,
                                     std::stop_token stop) {
    // Superseded before it started (the account changed): nothing is left to end.
    if (!chat || !chat->isActive(request.id))
        co_return;
    // The model's steps and the gateway take a cancel token; a stop of the turn cancels it.
    const CancelToken cancel;
    // If the stop was already requested, the callback runs right here in the constructor. It holds
    // its own copy of the token, and it stays registered until this frame ends, so a stop during
    // any later wait still reaches the cancel token.
    const std::stop_callback bridge(stop, [cancel] { cancel.cancel(); });

    std::optional<ManagerFailure> failure;
    QString key;
    PreparedAgent agent;
    // Exactly one of key and agent is filled, and the same test picks the matching branch further
    // down; the other stays empty and is not used.
    if (request.gatewayTask()) {
        const ManagerResult<QString> token =
            co_await chat->m_manager.quickToken(request.account, request.model, cancel);
        if (token.ok())
            key = token.value();
        else
            failure = token.failure();
    } else {
        const ManagerResult<PreparedAgent> prepared =
            co_await chat->m_manager.prepareChat(request.account, request.model, cancel);
        if (prepared.ok())
            agent = prepared.value();
        else
            failure = prepared.failure();
    }
    // Only the controller's existence matters here; the endings called below check for themselves
    // whether the turn is still active.
    if (!chat)
        co_return;
    // A stop counts even when the token or agent arrived in time. The failure is then empty, which
    // failEarly() reads as a stop.
    if (failure || stop.stop_requested()) {
        failEarly(*chat, request, failure, stop.stop_requested());
        co_return;
    }
    // The account may have changed during the wait, and then nothing may be sent in its name. No
    // status is set; if the turn is still active, its request goes back to the composer.
    if (!chat->isActive(request.id) || chat->owner() != request.account) {
        chat->finishTurn(request, true);
        co_return;
    }

    // From here on the request is a row in the conversation, so later endings no longer restore it
    // to the composer.
    chat->placeRequest(request);
    // The handler is tied to the turn's id and account rather than to whatever is current when an
    // event arrives.
    const EventHandler handler = chat->eventHandler(request.id, request.account);
    std::optional<RunFailure> failed;
    if (request.projectTask())
        failed = co_await project(chat, request, agent, stop, handler);
    else
        failed = co_await gateway(chat, request, key, cancel, stop, handler);
    // Without a controller there is no state left to end; the frame just releases what it holds.
    if (!chat)
        co_return;
    if (failed)
        failRun(*chat, request, *failed, stop.stop_requested());
    else
        succeed(*chat, request);
}

QCoro::Task<std::optional<RunFailure>>
ManagerChat::Turn::project(QPointer<ManagerChat> chat, const TurnRequest& request,
                           PreparedAgent agent, std::stop_token stop, EventHandler handler) {
    // The runner belongs to this frame; the controller only reaches it to stop its child.
    const auto runner = std::make_shared<ChatRunner>();
    // Shared ownership keeps the runner alive in this frame even if the controller drops its
    // pointer during a wait.
    chat->m_runner = runner;
    // Taken before the first wait, because chat may be null afterwards while the closing scan
    // still has to run. The scan service must therefore outlive this coroutine, not just the
    // controller.
    ArtifactScans& scans = chat->scans();
    const ArtifactWorkspace workspace =
        ArtifactWorkspace::forProject(request.account, request.project.toLocalFile());

    // Runs to its end before the agent starts, so changes the agent makes are not recorded under
    // the earlier reason.
    co_await scans.scan(workspace, beforeTask, stop);
    if (!chat || stop.stop_requested() || !chat->isActive(request.id)) {
        // The closing scan follows even though the agent never ran, so each opening scan has its
        // counterpart.
        co_await captureTaskArtifacts(scans, workspace);
        co_return RunFailure::stopped();
    }

    // The turn's conversation is first in the list; its agent session is resumed.
    const std::optional<QString> session =
        chat->m_threads.isEmpty() ? std::nullopt : chat->m_threads.first().session;
    ChatRunner::Request run;
    run.cli = agent.cli;
    run.profile = agent.profile;
    run.project = request.project;
    run.account = request.account;
    run.model = request.model;
    run.sessionID = session;
    run.prompt = request.prompt;
    run.options = request.options;
    // From here chat is not touched again; the result rests on the outcome alone, and run() checks
    // the controller afterwards.
    const ChatRunner::Outcome outcome = co_await runner->run(run, handler, stop);
    // Placed before the switch so that completed, stopped and failed runs are all scanned.
    co_await captureTaskArtifacts(scans, workspace);

    switch (outcome.kind) {
    case ChatRunner::Outcome::Kind::completed:
        co_return std::nullopt;
    case ChatRunner::Outcome::Kind::stopped:
        co_return RunFailure::stopped();
    case ChatRunner::Outcome::Kind::failed:
        break;
    }
    co_return RunFailure::error(outcome.error.message);
}

QCoro::Task<std::optional<RunFailure>>
ManagerChat::Turn::gateway(QPointer<ManagerChat> chat, const TurnRequest& request, QString key,
                           CancelToken cancel, std::stop_token stop, EventHandler handler) {
    // All that is needed from the conversation is copied before the wait, as the controller may be
    // gone after it. This relies on placeRequest() having just put the turn's conversation first.
    const QList<QuickChatMessage> messages = chat->contextMessages(request.entry.id);
    const QUrl endpoint = responsesEndpoint(chat->m_manager.portal().apiBase());
    const QUuid threadID = chat->m_threads.isEmpty() ? QUuid() : chat->m_threads.first().id;

    std::optional<QuickError> error;
    if (request.tool) {
        // A plain pointer that may be null, unlike the other two services.
        WindowTasks* window = chat->m_services.window;
        // send() lets no window task through without a target it can reach.
        if (!window || !request.target)
            co_return RunFailure::error(chooseTarget);
        WindowTask task;
        task.endpoint = endpoint;
        task.token = key;
        task.model = request.model;
        task.messages = messages;
        task.threadID = threadID;
        task.target = *request.target;
        // The application's name is optional, so a general word stands in when it has none.
        task.targetName = request.target->localizedName.value_or(QStringLiteral("应用"));
        task.allowActions = request.allowActions;
        error = co_await window->run(task, handler, cancel);
    } else {
        QuickQuestion question;
        question.endpoint = endpoint;
        question.token = key;
        question.model = request.model;
        question.messages = messages;
        question.threadID = threadID;
        question.effort = request.effort;
        error = co_await chat->quickAnswers().ask(question, handler, cancel);
    }
    // Looked at before chat, since it needs only the error's own values; run() checks the
    // controller before showing anything.
    if (error) {
        const RunFailure failure{error->isCancelled(), error->description()};
        co_return failure;
    }
    // An answer that arrived together with a stop still ends as stopped, and its question is not
    // added to the context.
    if (!chat || stop.stop_requested())
        co_return RunFailure::stopped();
    // A turn replaced in the meantime returns success without touching the conversation;
    // finishTurn() then ignores it.
    if (chat->isActive(request.id)) {
        // Flushing comes first because updateContext() counts an answer only if its row already
        // has text.
        chat->flushChunks();
        chat->updateContext(request.entry.id);
    }
    co_return std::nullopt;
}

QCoro::Task<> ManagerChat::Turn::captureTaskArtifacts(ArtifactScans& scans,
                                                      ArtifactWorkspace workspace) {
    // A default-made stop token has no source behind it, so it can never report a stop.
    const std::stop_token unstoppable;
    co_await scans.scan(std::move(workspace), afterTask, unstoppable);
}

// ---- endings: each acts only while its turn is still the active one

void ManagerChat::Turn::succeed(ManagerChat& chat, const TurnRequest& request) {
    // An empty status clears whatever the turn last showed.
    if (chat.isActive(request.id))
        chat.setStatus(QString());
    chat.finishTurn(request, false);
}

void ManagerChat::Turn::failRun(ManagerChat& chat, const TurnRequest& request,
                                const RunFailure& failure, bool cancelled) {
    if (chat.isActive(request.id)) {
        // Either sign is enough: the turn's own stop, or a runner or gateway that reports a
        // cancellation by itself.
        if (cancelled || failure.cancelled) {
            chat.setStatus(stoppedText);
            chat.append(ChatEntry::Role::activity, stoppedText);
        } else {
            // The next quick question verifies its key again.
            if (request.gatewayTask())
                chat.m_manager.invalidateQuickToken(request.account);
            chat.setStatus(failure.description);
            // An error without a sentence leaves no empty row behind.
            if (!failure.description.isEmpty())
                chat.append(ChatEntry::Role::error, failure.description);
        }
    }
    chat.finishTurn(request, false);
}

void ManagerChat::Turn::failEarly(ManagerChat& chat, const TurnRequest& request,
                                  const std::optional<ManagerFailure>& failure, bool cancelled) {
    if (chat.isActive(request.id)) {
        // The test for a missing failure stands before the first use of it, so the else branch can
        // rely on there being one. Unlike failRun(), this adds no row, because the request was
        // never placed in a conversation.
        if (cancelled || !failure || failure->isCancelled()) {
            chat.setStatus(stoppedText);
        } else {
            if (request.gatewayTask())
                chat.m_manager.invalidateQuickToken(request.account);
            chat.setStatus(failure->description());
        }
    }
    chat.finishTurn(request, true);
}

// Restoring means the turn ended before anything was placed or sent. A replaced turn returns at
// once, so it cannot clear the state of its successor.
void ManagerChat::finishTurn(const TurnRequest& request, bool restoring) {
    if (!isActive(request.id))
        return;
    // The order matters: chunks still held back have to reach their rows before the stream rows
    // are forgotten and the history is saved.
    flushChunks();
    m_streamRows.clear();
    persistHistory();
    // The request goes back to the composer unless the user has started a new one meanwhile.
    if (restoring && m_draft.isEmpty()) {
        setDraft(request.draft);
        selectTool(request.tool);
        setToolTarget(request.target);
        setAllowToolActions(request.allowActions);
        setAttachedFiles(request.files);
    }
    clearTurnState();
    // The turn reached the agent or the gateway: the balance has changed.
    if (!restoring)
        m_manager.rereadAccount();
}

// ---- the conversation of the turn

void ManagerChat::placeRequest(const TurnRequest& request) {
    if (!m_selectedID) {
        if (request.quick)
            setQuickModeValue(true);
        ChatThread thread;
        thread.id = QUuid::createUuid();
        thread.title = threadTitle(request.prompt);
        thread.project = request.project;
        thread.model = request.model;
        thread.isQuick = request.quick;
        QList<ChatThread> threads = m_threads;
        threads.prepend(thread);
        setThreads(threads);
        // Selected only after the list holds the thread, so the selection does not point at a
        // missing conversation.
        setSelectedID(thread.id);
    } else if (const qsizetype index = selectedIndex(); index > 0) {
        // Index 0 needs no move, and a negative index means the selected conversation was not
        // found; both leave the list as it is.
        QList<ChatThread> threads = m_threads;
        threads.move(index, 0);
        setThreads(threads);
    }

    setPendingPrompt(std::nullopt);
    updateThread([&](ChatThread& thread) {
        thread.model = request.model;
        thread.messages.append(request.entry);
    });
    if (request.projectTask())
        setProgress(ChatProgress::Kind::startingCodex);
}

// Picks the current question plus the rows named in quickContext, in conversation order. If Q1
// failed and Q2 was answered by A2, asking Q3 sends Q2, A2 and Q3; Q1 was never added to the
// context.
QList<QuickChatMessage> ManagerChat::contextMessages(const QUuid& entry) const {
    if (m_threads.isEmpty())
        return {};
    const ChatThread& thread = m_threads.first();
    const QList<QUuid> context = thread.quickContext.value_or(QList<QUuid>());
    QList<QuickChatMessage> messages;
    for (const ChatEntry& row : thread.messages) {
        // Activity and error rows never reach the gateway.
        if (row.role != ChatEntry::Role::user && row.role != ChatEntry::Role::assistant)
            continue;
        if (row.id == entry || context.contains(row.id))
            messages.append({ChatEntry::rawValue(row.role), row.text});
    }
    return messages;
}

// Adds a question and its answers to the context together. The search starts at the question's own
// row, so answers to earlier questions are not added twice.
void ManagerChat::updateContext(const QUuid& entry) {
    const qsizetype index = selectedIndex();
    if (index < 0)
        return;
    const QList<ChatEntry>& rows = m_threads.at(index).messages;
    qsizetype start = -1;
    for (qsizetype i = 0; i < rows.size() && start < 0; ++i) {
        if (rows.at(i).id == entry)
            start = i;
    }
    if (start < 0)
        return;
    QList<QUuid> answers;
    for (qsizetype i = start; i < rows.size(); ++i) {
        // An assistant row that never received text does not count as an answer.
        if (rows.at(i).role == ChatEntry::Role::assistant && !rows.at(i).text.isEmpty())
            answers.append(rows.at(i).id);
    }
    // A question without an answer stays out of the context of later questions.
    if (answers.isEmpty())
        return;
    updateThread([&](ChatThread& thread) {
        QList<QUuid> context = thread.quickContext.value_or(QList<QUuid>());
        context.append(entry);
        context.append(answers);
        thread.quickContext = context;
    });
}

// Dereferenced without a check: whoever builds the services must supply this one and the quick
// client below.
ArtifactScans& ManagerChat::scans() const {
    return *m_services.scans;
}

QuickAnswers& ManagerChat::quickAnswers() const {
    return *m_services.quick;
}
