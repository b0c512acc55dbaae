/*
 * Builds the composer and redraws it from the controller, the model and the screen state, whose
 * change signals lead to sync(). That sets the margins, the line above the card, the visible rows
 * and the popups. syncPopups() decides from the draft and the selection whether the slash list or
 * the file mentions are open and which of them gets the editor's keys. A choice in the mentions
 * popup goes to the controller, and finishMention() may then cut the typed mention out of the
 * draft. File drags reach the card through the event filter, while the composer itself paints the
 * card's background and border.
 */
#include "ChatComposer.h"

#include "AttachmentChips.h"
#include "BusySpinner.h"
#include "ChatFrame.h"
#include "ChatScreenState.h"
#include "ChatView.h"
#include "ComposerCommand.h"
#include "ComposerControls.h"
#include "ComposerMenuKeys.h"
#include "ComposerProgress.h"
#include "FileMentions.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "PlainText.h"
#include "SlashSuggestionsList.h"
#include "TaskEditor.h"
#include "WindowTaskRow.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ChatComposer::ChatComposer(ChatView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ChatComposer"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(ChatFrame::composerCardGap);

    m_above = new QWidget(this);
    m_above->setObjectName(QStringLiteral("lineAbove"));
    auto* above = new QVBoxLayout(m_above);
    above->setContentsMargins(0, 0, 0, 0);
    m_progress = new ComposerProgress(m_above);
    above->addWidget(m_progress);
    m_statusRow = new QWidget(m_above);
    m_statusRow->setObjectName(QStringLiteral("statusRow"));
    auto* statusRow = new QHBoxLayout(m_statusRow);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    m_statusSpinner = new BusySpinner(m_statusRow);
    statusRow->addWidget(m_statusSpinner);
    m_status = PlainText::label(QString(), m_statusRow);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusRow->addWidget(m_status, 1);
    above->addWidget(m_statusRow);
    outer->addWidget(m_above);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("composerCard"));
    // Accepting drops is what makes Qt send drag events to the card; the filter on the next line
    // lets eventFilter() handle them without a card subclass.
    m_card->setAcceptDrops(true);
    m_card->installEventFilter(this);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setSpacing(5);
    m_windowTask = new WindowTaskRow(view, m_card);
    m_cardLayout->addWidget(m_windowTask);
    m_chips = new AttachmentChips(view, m_card);
    m_cardLayout->addWidget(m_chips);

    ChatScreenState& state = view.state();
    ManagerChat& chat = view.chat();
    m_slash = new SlashSuggestionsList(
        [this](const QString& command) {
            // The command replaces the whole draft, and the space after it lets the user type on
            // directly.
            m_view.chat().setDraft(command + u' ');
            m_view.focusStep();
        },
        [this] { m_view.state().setSlashDismissed(true); }, m_card);
    m_cardLayout->addWidget(m_slash);

    FileMentions::Actions actions;
    actions.selectTool = [this](AppTool tool) {
        // Copied before the call, because selecting a tool can emit signals that run sync(), and
        // syncPopups() reassigns m_mention.
        const std::optional<FileMention> token = m_mention;
        m_view.chat().selectTool(tool);
        if (token)
            finishMention(*token);
    };
    actions.pick = [this](const QUrl& url) {
        const std::optional<FileMention> token = m_mention;
        // attach() runs with or without a mention, but the typed mention is cut only when it
        // succeeds; after a refusal the draft stays as typed.
        if (m_view.chat().attach({url}) && token)
            finishMention(*token);
    };
    actions.browse = [this] {
        const std::optional<FileMention> token = m_mention;
        if (m_view.chat().quickMode())
            m_view.chat().setQuickMode(false);
        // The callback holds its own copy of the mention, since m_mention may have changed or gone
        // by the time it runs. finishMention() checks the copy against the draft again.
        m_view.chat().chooseAttachments([this, token] {
            if (token)
                finishMention(*token);
        });
    };
    // Quick mode is left first because syncPopups() ignores the folder while it is on. The typed
    // mention stays in the draft here.
    actions.chooseProject = [this] {
        if (m_view.chat().quickMode())
            m_view.chat().setQuickMode(false);
        m_view.chat().chooseFolder();
    };
    // The same flag closes the slash list and the mentions, and the next draft change clears it.
    actions.dismiss = [this] { m_view.state().setSlashDismissed(true); };
    m_mentions = new FileMentions(std::move(actions), m_card);
    m_cardLayout->addWidget(m_mentions);

    m_editor = new TaskEditor(view, m_card);
    m_cardLayout->addWidget(m_editor);
    m_keys = new ComposerMenuKeys(m_editor);
    m_controls = new ComposerControls(view, m_card);
    m_cardLayout->addWidget(m_controls);
    outer->addWidget(m_card);

    // Whatever changes the draft brings a dismissed popup back; connected before the redraw.
    connect(&chat, &ManagerChat::draftChanged, &state,
            [&state] { state.setSlashDismissed(false); });
    // Slots run in connection order. On draftChanged the editor, built earlier, takes the text
    // first, then the dismissal is cleared, and this redraw sees both up to date.
    for (auto signal : {&ManagerChat::threadsChanged, &ManagerChat::selectedIDChanged,
                        &ManagerChat::pendingPromptChanged, &ManagerChat::statusChanged,
                        &ManagerChat::progressChanged, &ManagerChat::startedAtChanged,
                        &ManagerChat::toolChanged, &ManagerChat::attachedFilesChanged,
                        &ManagerChat::draftChanged, &ManagerChat::runningChanged,
                        &ManagerChat::quickModeChanged, &ManagerChat::folderChanged})
        connect(&chat, signal, this, &ChatComposer::sync);
    for (auto signal : {&ManagerModel::statusChanged, &ManagerModel::busyChanged,
                        &ManagerModel::selectedModelChanged})
        connect(&view.model(), signal, this, &ChatComposer::sync);
    for (auto signal :
         {&ChatScreenState::editingChanged, &ChatScreenState::selectionChanged,
          &ChatScreenState::slashDismissedChanged, &ChatScreenState::draggingFilesChanged})
        connect(&state, signal, this, &ChatComposer::sync);
    sync();
}

void ChatComposer::setAppTargets(const AppTargets* targets) {
    m_windowTask->setTargets(targets);
}

void ChatComposer::sync() {
    const ManagerChat& chat = m_view.chat();
    // Set before anything else, because syncLineAbove() and later paintEvent() read the stored
    // flag rather than asking the controller.
    m_welcome = chat.messages().isEmpty();
    if (m_welcome)
        m_cardLayout->setContentsMargins(20, 21, 20, 15);
    else
        m_cardLayout->setContentsMargins(15, 17, 15, 12);
    m_editor->setFixedHeight(m_welcome ? 58 : 45);
    syncLineAbove();
    m_windowTask->setVisible(chat.tool().has_value());
    m_chips->setVisible(!chat.attachedFiles().isEmpty());
    syncPopups();
    // The card's fill and border are painted by this widget, so a change of focus or drag state
    // that moves no child still needs a repaint.
    update();
}

void ChatComposer::syncLineAbove() {
    const ManagerChat& chat = m_view.chat();
    const ManagerModel& model = m_view.model();
    const std::optional<ChatProgress> progress = chat.progress();
    const std::optional<QDateTime> startedAt = chat.startedAt();
    const QString status = m_view.status();
    // The progress line needs both the progress and its start time, and it wins over the status
    // text. With progress but no start time, the status row is shown instead, provided there is a
    // status.
    const bool showProgress = progress && startedAt;
    const bool showStatus = !showProgress && !status.isEmpty();
    if (showProgress)
        m_progress->setProgress(*progress, *startedAt, model.selectedModel());
    m_status->setText(status);
    m_statusSpinner->setVisible(model.busy());
    m_progress->setVisible(showProgress);
    m_statusRow->setVisible(showStatus);
    m_above->setVisible(showProgress || showStatus);
    m_above->setContentsMargins(m_welcome ? 18 : 0, m_welcome ? 9 : 0, m_welcome ? 18 : 0, 0);
    // Set on the container so that the labels inside inherit the muted colour. It is worked out
    // again on each sync(), so a changed appearance is picked up here.
    QPalette muted = m_above->palette();
    muted.setColor(QPalette::WindowText, ChatColors::of(this).mutedForeground);
    m_above->setPalette(muted);
    m_status->setFont(Fonts::ui(13));
}

void ChatComposer::syncPopups() {
    const ManagerChat& chat = m_view.chat();
    const ChatScreenState& state = m_view.state();
    // Common condition for both popups: the editor has the focus, nothing is running or busy, and
    // the user has not dismissed them. Losing the focus therefore closes an open popup.
    const bool open =
        state.editing() && !chat.running() && !m_view.model().busy() && !state.slashDismissed();
    const QString draft = chat.draft();

    // Slash commands are not offered in quick mode, whereas mentions below still are.
    const std::optional<QString> query =
        open && !chat.quickMode() ? ComposerCommand::query(draft) : std::nullopt;
    if (query) {
        // A list that is about to open starts afresh, while an open one only takes the new query.
        // This has to be asked before setVisible() changes the answer. isHidden() reads the list's
        // own flag, so a hidden ancestor does not make an open list look closed.
        if (m_slash->isHidden())
            m_slash->restart(*query);
        else
            m_slash->setQuery(*query);
    }
    m_slash->setVisible(query.has_value());

    // Kept in a member because the popup's actions, built in the constructor, need to know which
    // piece of the draft they are completing.
    m_mention = open ? FileMention::at(state.selection(), draft) : std::nullopt;
    if (m_mention) {
        if (m_mentions->isHidden())
            m_mentions->clear();
        const std::optional<QUrl> folder = chat.folder();
        // Stays empty in quick mode or without a folder, so the search is then given no project.
        std::optional<QString> project;
        if (!chat.quickMode() && folder)
            project = folder->toLocalFile();
        m_mentions->setSearch(project, m_mention->query);
    } else if (!m_mentions->isHidden()) {
        m_mentions->clear();
    }
    m_mentions->setVisible(m_mention.has_value());

    // If the draft matches both, the slash list gets the keys. With neither open, the empty
    // handler takes the popups out of the editor's key handling.
    if (query)
        m_keys->setHandler([this](int key) { return m_slash->handle(key); });
    else if (m_mention)
        m_keys->setHandler([this](int key) { return m_mentions->handle(key); });
    else
        m_keys->setHandler({});
}

// Removes the mention only if the one at the cursor now has the same place, length and query,
// since otherwise the stored range could cut unrelated text. For example, location 4 and length 4
// in a draft of eight characters leave the first four.
void ChatComposer::finishMention(const FileMention& mention) {
    const std::optional<FileMention> current =
        FileMention::at(m_view.state().selection(), m_view.chat().draft());
    if (!current || current->location != mention.location || current->length != mention.length ||
        current->query != mention.query)
        return;
    QString draft = m_view.chat().draft();
    draft.remove(mention.location, mention.length);
    m_view.chat().setDraft(draft);
    m_view.focusStep();
}

bool ChatComposer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_card)
        return QWidget::eventFilter(watched, event);
    // Only a drag reaches the screen: the card's other events (its hiding among them) also come
    // while the screen is being destroyed, when it is no longer a chat screen.
    const auto state = [this]() -> ChatScreenState& { return m_view.state(); };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData() || !drag->mimeData()->hasUrls())
            return false;
        // Proposes a copy whatever the source prefers, so that it does not treat the drop as a
        // move of its files.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        state().setDraggingFiles(true);
        return true;
    }
    case QEvent::DragLeave:
        state().setDraggingFiles(false);
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Cleared before any return, because a drop is not followed by a DragLeave that would
        // remove the highlight.
        state().setDraggingFiles(false);
        if (!drop->mimeData() || !drop->mimeData()->hasUrls())
            return false;
        if (m_view.chat().attach(drop->mimeData()->urls())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            m_view.focusStep();
        } else {
            // Tells the drag source that nothing was taken. The event still counts as handled, so
            // the card does not process it a second time.
            drop->ignore();
        }
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

QRectF ChatComposer::cardRect() const {
    // The card is a direct child, so its geometry is already in the coordinates paintEvent() draws
    // in.
    return QRectF(m_card->geometry());
}

void ChatComposer::paintEvent(QPaintEvent*) {
    const ChatColors colours = ChatColors::of(this);
    const ChatScreenState& state = m_view.state();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(cardRect(), 17, 17);
    p.fillPath(card, colours.welcomeCardFill);
    // First match wins: a file drag over the card, the welcome layout (its card draws the
    // border), editing, at rest.
    QColor border;
    qreal width = 1;
    // Tested before the welcome layout, so a file drag gets its accent border there as well.
    if (state.draggingFiles()) {
        border = ChatColors::accent();
        width = 2;
    } else if (m_welcome) {
        return;
    } else {
        border = state.editing() ? ChatColors::accent(0.72) : colours.welcomeCardBorder;
    }
    p.setPen(QPen(border, width));
    // A pen is centred on its path, so moving the path in by half the width keeps the whole stroke
    // inside the card. Width 2 gives an inset of 1 and a radius of 16; width 1 gives 0.5 and 16.5.
    const qreal inset = width / 2;
    p.drawRoundedRect(cardRect().adjusted(inset, inset, -inset, -inset), 17 - inset, 17 - inset);
}
