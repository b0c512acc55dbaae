#pragma once

#include "AppTool.h"
#include "ArtifactWorkspace.h"
#include "ChatEntry.h"
#include "ChatProgress.h"
#include "ChatRunError.h"
#include "ChatRunnerEvent.h"
#include "ChatThread.h"
#include "HistoryStore.h"
#include "LifecycleServices.h"
#include "RunningApplication.h"
#include "TurnRequest.h"
#include "TurnServices.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

class ChatPanels;
class ManagerModel;
class NativeLauncher;
class TurnRunner;

// The conversation controller: the signed-in account's conversations, the composer state the chat
// screen binds to, and the state of the one running turn. One per process, owned by the central
// model; lives on the main thread. While a turn runs, nothing here changes the selection, the
// mode, the folder or the list of conversations, so the running turn's events always land in the
// selected conversation.
class ManagerChat final : public QObject, public ChatLifecycle {
    Q_OBJECT
    Q_PROPERTY(QList<ChatThread> threads READ threads NOTIFY threadsChanged)
    Q_PROPERTY(std::optional<QUuid> selectedID READ selectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(std::optional<QUrl> folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(std::optional<AppTool> tool READ tool NOTIFY toolChanged)
    Q_PROPERTY(bool allowToolActions READ allowToolActions WRITE setAllowToolActions NOTIFY
                   allowToolActionsChanged)
    Q_PROPERTY(std::optional<RunningApplication> toolTarget READ toolTarget WRITE setToolTarget
                   NOTIFY toolTargetChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QList<QUrl> attachedFiles READ attachedFiles WRITE setAttachedFiles NOTIFY
                   attachedFilesChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(std::optional<ChatProgress> progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool quickMode READ quickMode NOTIFY quickModeChanged)
    Q_PROPERTY(std::optional<QDateTime> startedAt READ startedAt NOTIFY startedAtChanged)
    Q_PROPERTY(
        std::optional<ChatEntry> pendingPrompt READ pendingPrompt NOTIFY pendingPromptChanged)

public:
    using EventHandler = std::function<void(const ChatRunnerEvent&)>;

    // How long streamed text waits before it is shown, after an item's first piece.
    static constexpr int flushDelayMs = 60;

    // "Zorvel Tamsel Manager" in the user's data folder: where "ChatHistory" lives.
    static QString defaultSupportFolder();

    // Reads nothing and touches nothing of the model: the history is loaded by `setAccount`.
    explicit ManagerChat(ManagerModel& manager,
                         const QString& supportFolder = defaultSupportFolder(),
                         QObject* parent = nullptr);
    ~ManagerChat() override;

    // Published state.
    QList<ChatThread> threads() const { return m_threads; }
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    std::optional<QUrl> folder() const { return m_folder; }
    std::optional<AppTool> tool() const { return m_tool; }
    bool allowToolActions() const { return m_allowToolActions; }
    std::optional<RunningApplication> toolTarget() const { return m_toolTarget; }
    QString draft() const override { return m_draft; }
    QList<QUrl> attachedFiles() const { return m_attachedFiles; }
    bool running() const override { return m_running; }
    QString status() const { return m_status; }
    std::optional<ChatProgress> progress() const { return m_progress; }
    bool quickMode() const { return m_quickMode; }
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    std::optional<ChatEntry> pendingPrompt() const { return m_pendingPrompt; }

    // The fields the chat screen writes directly.
    void setDraft(const QString& draft);
    void setToolTarget(const std::optional<RunningApplication>& target);
    void setAllowToolActions(bool allow);
    void setAttachedFiles(const QList<QUrl>& files);

    // What the screens open and call back into; both are set by their owners and may be null.
    void setPanels(ChatPanels* panels) { m_panels = panels; }
    ChatPanels* panels() const { return m_panels; }
    void setNativeLauncher(NativeLauncher* launcher) { m_native = launcher; }
    // What turns reach besides the model and the agent; missing ones are the real ones.
    void setTurnServices(const TurnServices& services) { m_services = services; }

    ManagerModel& manager() const { return m_manager; }
    std::optional<QString> owner() const { return m_history.owner(); }
    std::optional<QString> historyPath() const { return m_history.historyPath(); }
    bool isDirty() const { return m_history.isDirty(); }
    bool isSavePending() const { return m_history.isSavePending(); }

    // Operations of the sidebar, the toolbar and the composer. Each is refused without any effect
    // while its guard holds (mostly: while a turn runs).
    void newChat();
    void chooseFolder();
    void select(const QUuid& id);
    void setArchived(bool archived, const QUuid& id);
    void setQuickMode(bool quick);
    void selectTool(const std::optional<AppTool>& tool);
    void stop();
    void openNative(const std::optional<QString>& draft = std::nullopt);
    // Starts a turn with the composer's request after the checks of sending, in their order; a
    // refused request is reported in `status`, opens what lets the user fix it, or does nothing.
    // On return the request already shows as the pending row and the composer is empty; the turn
    // itself starts once control is back in the event loop (ManagerChatSend.cpp).
    void send();

    // The selected conversation's rows followed by the request not yet placed in a conversation.
    QList<ChatEntry> messages() const;
    // The selected conversation's project folder; none for a quick conversation.
    std::optional<QUrl> selectedProject() const;
    // The artifact space of the current project for the owner: the selected conversation's
    // project, else the chosen folder. None in quick mode, before an account is known and without
    // either folder.
    std::optional<ArtifactWorkspace> artifactWorkspace() const;
    // A project draft whose first word is a slash command goes to the native session.
    bool usesNativeComposer() const;
    // A new conversation's title: the words of `prompt` joined by single blanks, cut to its first
    // 55 user-perceived characters.
    static QString threadTitle(const QString& prompt);
    static constexpr int titleLength = 55;

    // Attachments. `attach` keeps the readable ones and lists each refusal in `status`; true when
    // at least one was accepted (also when it was attached already).
    bool attach(const QList<QUrl>& urls);
    void chooseAttachments(std::function<void()> onAccept = {});
    // The item to store for one attachment (links resolved, path cleaned), or why it is refused.
    static std::variant<QUrl, ChatRunError> readableAttachment(const QUrl& url);
    // The request with the attachment block appended; unchanged without attachments.
    QString taskPrompt(const QString& text) const;

    // History. `setAccount` saves and unloads the previous owner's conversations and loads the
    // new owner's; `shutdown` stops the turn, keeps streamed text and returns once it is written.
    void setAccount(const std::optional<QString>& account) override;
    void persistHistory();
    void shutdown() override;

signals:
    void threadsChanged();
    void selectedIDChanged();
    void folderChanged();
    void toolChanged();
    void allowToolActionsChanged();
    void toolTargetChanged();
    void draftChanged();
    void attachedFilesChanged();
    void runningChanged();
    void statusChanged();
    void progressChanged();
    void quickModeChanged();
    void startedAtChanged();
    void pendingPromptChanged();

private:
    friend struct ManagerChatProbe; // tests

    // Writers of the published fields; each announces only a real change.
    void setThreads(const QList<ChatThread>& threads);
    void setSelectedID(const std::optional<QUuid>& id);
    void setFolder(const std::optional<QUrl>& folder);
    void setTool(const std::optional<AppTool>& tool);
    void setRunning(bool running);
    void setStatus(const QString& status);
    void setProgress(const std::optional<ChatProgress>& progress);
    void setQuickModeValue(bool quick);
    void setStartedAt(const std::optional<QDateTime>& startedAt);
    void setPendingPrompt(const std::optional<ChatEntry>& entry);

    qsizetype selectedIndex() const;
    // A project task or native session can start: a CLI is installed and the chosen folder is
    // still a folder. Otherwise starts the installation, asks for a folder or reports the moved
    // one, and is false.
    bool projectReady();
    void folderChosen(const QUrl& url);

    // Transcript updates from the running turn's runner.
    // Applies `change` to the selected conversation in place, marks the history changed and
    // schedules its delayed save; false (and nothing marked) when nothing is selected.
    bool updateThread(const std::function<void(ChatThread&)>& change);
    void append(ChatEntry::Role role, const QString& text);
    // The runner's event callback for one turn: applied only while that turn is the active one,
    // the owner is still the turn's account and the turn was not cancelled.
    EventHandler eventHandler(const QUuid& turn, const QString& account);
    void handleEvent(const ChatRunnerEvent& event);
    void stream(const QString& item, const QString& delta);
    void complete(const QString& item, const QString& text);
    void flushChunks();

    // Clears what belongs to a running turn: streamed rows, pending prompt, identity, start,
    // progress, task and runner.
    void clearTurnState();

    // The turn (ManagerChatTurn.cpp). Its body holds the controller weakly and, after every wait,
    // acts only while its turn is still the active one.
    struct Turn;
    void startTurn(const TurnRequest& request, std::stop_token stop);
    bool isActive(const QUuid& turn) const { return m_active == turn; }
    void placeRequest(const TurnRequest& request);
    QList<QuickChatMessage> contextMessages(const QUuid& entry) const;
    void updateContext(const QUuid& entry);
    void finishTurn(const TurnRequest& request, bool restoring);
    ArtifactScans& scans() const;
    QuickAnswers& quickAnswers() const;

    ManagerModel& m_manager;
    ChatPanels* m_panels = nullptr;
    NativeLauncher* m_native = nullptr;
    TurnServices m_services;
    QString m_supportFolder;

    QList<ChatThread> m_threads;
    std::optional<QUuid> m_selectedID;
    std::optional<QUrl> m_folder;
    std::optional<AppTool> m_tool;
    bool m_allowToolActions = false;
    std::optional<RunningApplication> m_toolTarget;
    QString m_draft;
    QList<QUrl> m_attachedFiles;
    bool m_running = false;
    QString m_status;
    std::optional<ChatProgress> m_progress;
    bool m_quickMode = false;
    std::optional<QDateTime> m_startedAt;
    std::optional<ChatEntry> m_pendingPrompt;

    // The running turn: its identity, its cancel handle and, for a project task, its runner.
    std::optional<QUuid> m_active;
    std::optional<std::stop_source> m_turn;
    std::shared_ptr<TurnRunner> m_runner;

    QHash<QString, QUuid> m_streamRows; // streamed item -> its assistant row
    QHash<QString, QString> m_chunks;   // streamed text per item not yet shown
    QTimer m_displayTimer;              // the pending flush of m_chunks

    HistoryStore m_history;
};
