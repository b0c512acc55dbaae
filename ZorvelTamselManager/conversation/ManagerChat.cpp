/*
 * Holds the state behind the chat screen and applies the user's operations to it. Setters go
 * through publish(), so listeners hear only of real changes, and newChat(), select() and
 * setQuickMode() do nothing while a turn is running. Conversations live in m_threads, which the
 * history store obtains through a callback. Changing the account first runs shutdown(), so the old
 * owner's conversations are saved before the list is replaced.
 */
#include "ManagerChat.h"

#include "ChatPanels.h"
#include "ManagerModel.h"
#include "NativeLauncher.h"
#include "TurnRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace {

// Writes a published field and announces the change only when the value really changed.
template <typename T, typename V, typename Signal>
void publish(ManagerChat* chat, T& member, const V& value, Signal signal) {
    // A listener that writes the same value back ends here, which prevents endless change signals.
    if (member == value)
        return;
    // Stored before the signal, so listeners already read the new value.
    member = value;
    emit(chat->*signal)();
}

// A folder URL with "." and ".." taken out and no trailing separator, so one folder has one form.
QUrl standardized(const QUrl& url) {
    if (!url.isLocalFile())
        return url.adjusted(QUrl::NormalizePathSegments);
    // Turns "/home/a/../p/" into "/home/p". This works on the text alone and does not resolve
    // symbolic links.
    return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
}

// The text split at white space (line breaks included), empty pieces dropped.
QStringList words(const QString& text) {
    QStringList result;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // The exchange hands over the finished piece and leaves `word` empty for the next one;
            // a run of spaces then adds nothing.
            if (!word.isEmpty())
                result.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    // The last piece has no white space after it to end it, so it is added here.
    if (!word.isEmpty())
        result.append(word);
    return result;
}

} // namespace

// The history store receives a callback instead of a list, so it gets the conversations as they
// are at the time it asks.
ManagerChat::ManagerChat(ManagerModel& manager, const QString& supportFolder,
                         const TurnServices& services, QObject* parent)
    : QObject(parent), m_manager(manager), m_services(services), m_supportFolder(supportFolder),
      m_history(
          supportFolder, [this] { return m_threads; }, this) {
    // Single shot, so one start leads to at most one flushChunks() call.
    m_displayTimer.setSingleShot(true);
    m_displayTimer.setInterval(flushDelayMs);
    connect(&m_displayTimer, &QTimer::timeout, this, &ManagerChat::flushChunks);
    // The store has already marked the list dirty again; the user only needs to know.
    connect(&m_history, &HistoryStore::saveFailed, this,
            [this](const HistoryError& error) { setStatus(error.message); });
}

ManagerChat::~ManagerChat() = default;

// ---- published fields

void ManagerChat::setDraft(const QString& v) {
    publish(this, m_draft, v, &ManagerChat::draftChanged);
}
void ManagerChat::setToolTarget(const std::optional<RunningApplication>& v) {
    publish(this, m_toolTarget, v, &ManagerChat::toolTargetChanged);
}
void ManagerChat::setAllowToolActions(bool v) {
    publish(this, m_allowToolActions, v, &ManagerChat::allowToolActionsChanged);
}
void ManagerChat::setAttachedFiles(const QList<QUrl>& v) {
    publish(this, m_attachedFiles, v, &ManagerChat::attachedFilesChanged);
}
void ManagerChat::setThreads(const QList<ChatThread>& v) {
    publish(this, m_threads, v, &ManagerChat::threadsChanged);
}
void ManagerChat::setSelectedID(const std::optional<QUuid>& v) {
    publish(this, m_selectedID, v, &ManagerChat::selectedIDChanged);
}
void ManagerChat::setFolder(const std::optional<QUrl>& v) {
    publish(this, m_folder, v, &ManagerChat::folderChanged);
}
void ManagerChat::setTool(const std::optional<AppTool>& v) {
    publish(this, m_tool, v, &ManagerChat::toolChanged);
}
void ManagerChat::setRunning(bool v) {
    publish(this, m_running, v, &ManagerChat::runningChanged);
}
void ManagerChat::setStatus(const QString& v) {
    publish(this, m_status, v, &ManagerChat::statusChanged);
}
void ManagerChat::setProgress(const std::optional<ChatProgress>& v) {
    publish(this, m_progress, v, &ManagerChat::progressChanged);
}
void ManagerChat::setQuickModeValue(bool v) {
    publish(this, m_quickMode, v, &ManagerChat::quickModeChanged);
}
void ManagerChat::setStartedAt(const std::optional<QDateTime>& v) {
    publish(this, m_startedAt, v, &ManagerChat::startedAtChanged);
}
void ManagerChat::setPendingPrompt(const std::optional<ChatEntry>& v) {
    publish(this, m_pendingPrompt, v, &ManagerChat::pendingPromptChanged);
}

// Gives -1 both when nothing is selected and when the selected identifier is not in the list, so
// callers test for a negative index before reading.
qsizetype ManagerChat::selectedIndex() const {
    if (!m_selectedID)
        return -1;
    for (qsizetype i = 0; i < m_threads.size(); ++i) {
        if (m_threads.at(i).id == *m_selectedID)
            return i;
    }
    return -1;
}

// ---- operations

void ManagerChat::newChat() {
    if (m_running)
        return;
    // Folder and quick mode are left alone, so the next conversation begins in the same setting.
    selectTool(std::nullopt);
    setAttachedFiles({});
    setSelectedID(std::nullopt);
    setDraft(QString());
    setStatus(QString());
}

void ManagerChat::chooseFolder() {
    if (m_running || !m_panels || !m_panels->canPresent())
        return;
    OpenPanelRequest request;
    request.folders = true;
    request.start = m_folder;
    request.confirm = QStringLiteral("选择项目");
    // The answer can arrive after this object is gone, hence the guarded pointer. A cancelled
    // panel gives an empty list and changes nothing.
    m_panels->open(request, [self = QPointer<ManagerChat>(this)](const QList<QUrl>& urls) {
        if (self && !urls.isEmpty())
            self->folderChosen(urls.first());
    });
}

void ManagerChat::folderChosen(const QUrl& url) {
    const QUrl chosen = standardized(url);
    // Picking the current folder again, even in another spelling, keeps the open conversation and
    // tool.
    if (m_folder && standardized(*m_folder) == chosen)
        return;
    setFolder(chosen);
    // The selected conversation belongs to its own project, so it cannot stay open under another
    // folder. The draft and the attached files are kept.
    setSelectedID(std::nullopt);
    selectTool(std::nullopt);
    setStatus(QString());
}

void ManagerChat::select(const QUuid& id) {
    if (m_running || m_selectedID == id)
        return;
    const auto found = std::find_if(m_threads.cbegin(), m_threads.cend(),
                                    [&](const ChatThread& thread) { return thread.id == id; });
    if (found == m_threads.cend())
        return;
    // A copy, because the setters below emit signals and a listener that changes m_threads would
    // invalidate the iterator.
    const ChatThread thread = *found;
    selectTool(std::nullopt);
    setAttachedFiles({});
    setSelectedID(id);
    setQuickModeValue(thread.quick());
    // Opening a quick conversation leaves the current folder as it was, ready for a return to
    // project mode.
    if (!m_quickMode)
        setFolder(thread.project);
    // A model that is no longer offered is ignored and the current choice stays.
    if (m_manager.models().contains(thread.model))
        m_manager.setSelectedModel(thread.model);
    setDraft(QString());
    setStatus(QString());
}

void ManagerChat::setArchived(bool archived, const QUuid& id) {
    if (m_running)
        return;
    const auto found = std::find_if(m_threads.begin(), m_threads.end(),
                                    [&](const ChatThread& thread) { return thread.id == id; });
    // Archiving an archived conversation again stops here, so its first archive time is kept.
    if (found == m_threads.end() || found->archived() == archived)
        return;
    if (archived)
        found->archivedAt = QDateTime::currentDateTimeUtc();
    else
        found->archivedAt.reset();
    // The entry was edited in place, bypassing publish(), so the change has to be announced by
    // hand.
    emit threadsChanged();
    // An archived conversation does not stay open; the screen returns to an empty chat.
    if (archived && m_selectedID == id)
        newChat();
    m_history.markChanged();
    persistHistory();
}

void ManagerChat::setQuickMode(bool quick) {
    if (m_running || m_quickMode == quick)
        return;
    selectTool(std::nullopt);
    setAttachedFiles({});
    setSelectedID(std::nullopt);
    setQuickModeValue(quick);
    setStatus(QString());
}

void ManagerChat::selectTool(const std::optional<AppTool>& tool) {
    setTool(tool);
    // Target and permission are dropped on every call, even for the same tool, so leave to act
    // given for one target is not carried to the next.
    setToolTarget(std::nullopt);
    setAllowToolActions(false);
    // Applications join the accessibility bus only when it was on as they started, so with it
    // off no target could ever be listed: it is switched on as soon as a window tool is chosen.
    if (tool && m_services.window && !m_services.window->trusted(false)) {
        // The check above only asks for the state; this call tries to switch it on, and the
        // message depends on whether that worked.
        setStatus(m_services.window->trusted(true)
                      ? QStringLiteral("已开启无障碍支持。请重新打开目标应用，再选择它。")
                      : QStringLiteral("请在系统设置 → 辅助功能中开启无障碍支持，然后重新发送。"));
    }
}

void ManagerChat::stop() {
    if (!m_running)
        return;
    // This only requests the stop: m_running stays true here, so operations that check it remain
    // blocked until the turn state is cleared.
    setProgress(ChatProgress::Kind::stopping);
    if (m_turn)
        m_turn->request_stop();
    if (m_runner)
        m_runner->stop();
}

void ManagerChat::openNative(const std::optional<QString>& draft) {
    if (m_running || m_manager.busy() || m_quickMode)
        return;
    const std::optional<QString> owner = m_history.owner();
    // The loaded history must belong to the account now signed in; otherwise the portal is shown
    // and nothing is opened.
    if (!owner || owner != m_manager.accountName()) {
        m_manager.showPortal();
        return;
    }
    if (!projectReady())
        return;
    // Without a selected conversation, or with one that has no session yet, the native program is
    // opened with no session to continue.
    const qsizetype index = selectedIndex();
    const std::optional<QString> session =
        index >= 0 ? m_threads.at(index).session : std::optional<QString>();
    // Cleared only after projectReady() has agreed, since a refusal may have set a message the
    // user must see.
    setStatus(QString());
    // A draft passed in wins even when it is empty; m_draft is used only when none was given.
    const QString prompt = taskPrompt(draft.value_or(m_draft));
    if (m_native)
        m_native->openNative(*m_folder, session, prompt);
}

// Checks installation, then the choice of a folder, then its existence, and starts the matching
// remedy at the first failure. Once it returns true, m_folder holds an existing local folder and
// may be dereferenced.
bool ManagerChat::projectReady() {
    if (!m_manager.isInstalled()) {
        if (m_native)
            m_native->installCodex();
        return false;
    }
    if (!m_folder) {
        // The panel answers later and only sets the folder, so the user has to repeat the
        // operation that led here.
        chooseFolder();
        return false;
    }
    if (!m_folder->isLocalFile() || !QFileInfo(m_folder->toLocalFile()).isDir()) {
        setStatus(QStringLiteral("项目文件夹已移动，请重新选择。"));
        return false;
    }
    return true;
}

QList<ChatEntry> ManagerChat::messages() const {
    const qsizetype index = selectedIndex();
    QList<ChatEntry> result = index >= 0 ? m_threads.at(index).messages : QList<ChatEntry>();
    // The pending prompt is not yet part of the conversation; it is added to this copy so that it
    // shows as the last row.
    if (m_pendingPrompt)
        result.append(*m_pendingPrompt);
    return result;
}

std::optional<QUrl> ManagerChat::selectedProject() const {
    const qsizetype index = selectedIndex();
    if (index < 0 || m_threads.at(index).quick())
        return std::nullopt;
    return m_threads.at(index).project;
}

std::optional<ArtifactWorkspace> ManagerChat::artifactWorkspace() const {
    const std::optional<QString> account = m_history.owner();
    if (m_quickMode || !account)
        return std::nullopt;
    // The open conversation's project comes before the chosen folder, which counts only when no
    // project conversation is selected.
    const std::optional<QUrl> candidate = selectedProject() ? selectedProject() : m_folder;
    // Only a local folder holds artifacts; anything else must not fall back to the working folder.
    if (!candidate || !candidate->isLocalFile())
        return std::nullopt;
    return ArtifactWorkspace::forProject(*account, candidate->toLocalFile());
}

QString ManagerChat::threadTitle(const QString& prompt) {
    // Line breaks and repeated spaces become single spaces, so a prompt of several lines gives a
    // title of one line.
    const QString joined = words(prompt).join(u' ');
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, joined);
    qsizetype end = 0;
    for (int count = 0; count < titleLength; ++count) {
        // Counts whole graphemes, so the cut cannot split an emoji or an accented letter made of
        // several code units. A negative result means the text has ended before the limit.
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return joined.left(end);
}

bool ManagerChat::usesNativeComposer() const {
    if (m_quickMode || m_tool)
        return false;
    const QStringList pieces = words(m_draft);
    if (pieces.isEmpty())
        return false;
    const QString& first = pieces.first();
    // "/review this" qualifies, while "/home/me" does not, because a second slash marks a path. A
    // lone "/" also qualifies.
    return first.startsWith(u'/') && !first.mid(1).contains(u'/');
}

// ---- history

void ManagerChat::setAccount(const std::optional<QString>& account) {
    // Reporting the same account again has no effect, so a running turn is not interrupted.
    if (account == m_history.owner())
        return;
    // The account becoming known after start keeps what the user set up meanwhile.
    const bool firstOwner = !m_history.owner() && account;
    // Must come before setOwner(), while the store still has the old owner and m_threads still
    // holds that owner's conversations.
    shutdown();
    const std::optional<HistoryStore::Load> load = m_history.setOwner(account);
    selectTool(std::nullopt);
    setAttachedFiles({});
    // The selection goes before the list, so no listener finds a selected conversation that has
    // just disappeared.
    setSelectedID(std::nullopt);
    setThreads({});
    setStatus(QString());
    // Between two accounts, or on signing out, the draft, folder and mode are cleared as well, so
    // nothing of the old user carries over.
    if (!firstOwner) {
        setDraft(QString());
        setFolder(std::nullopt);
        setQuickModeValue(false);
    }
    if (load) {
        // Taken even when the load reports an error; the message is then shown beside whatever was
        // loaded.
        setThreads(load->threads);
        if (load->error)
            setStatus(load->error->message);
    }
}

void ManagerChat::persistHistory() {
    m_history.persist();
}

void ManagerChat::shutdown() {
    // The order matters: the turn is asked to stop, waiting chunks are flushed before the list is
    // saved, and the writes are awaited before the turn's state is dropped.
    stop();
    flushChunks();
    persistHistory();
    m_history.waitForWrites();
    clearTurnState();
}

void ManagerChat::clearTurnState() {
    m_streamRows.clear();
    setPendingPrompt(std::nullopt);
    m_active.reset();
    setStartedAt(std::nullopt);
    setProgress(std::nullopt);
    m_turn.reset();
    m_runner.reset();
    // Comes last, so operations that test m_running stay blocked during the reset and listeners of
    // this signal find the turn's fields already empty.
    setRunning(false);
}
