/*
 * Puts the chat screen together and keeps it in line with the controller and the screen's state.
 * Signals from both lead to `sync()`, which settles three things in turn: whether the sidebar is
 * out, which page is shown, and whether the artifacts sheet is open. Each step compares what is
 * wanted with what is there and returns early if they agree, so extra calls do no harm. The
 * welcome page and the conversation share a single composer, which is moved between them.
 */
#include "ChatView.h"

#include "Appearance.h"
#include "ArtifactsSheet.h"
#include "ChatComposer.h"
#include "ChatFrame.h"
#include "ChatScreenState.h"
#include "ChatSidebar.h"
#include "ChatToolbar.h"
#include "ChatTranscript.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "PrimaryActionHooks.h"
#include "Sheets.h"
#include "TaskEditor.h"
#include "TranscriptOpeners.h"
#include "WelcomePage.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The main column's background, and the half-pixel divider along its leading edge while the
// sidebar is shown.
class MainColumn : public QWidget {
public:
    MainColumn(ChatView& view, QWidget* parent) : QWidget(parent), m_view(view) {
        setObjectName(QStringLiteral("mainColumn"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ChatColors colours = ChatColors::of(this);
        QPainter p(this);
        p.fillRect(rect(), colours.mainBackground);
        if (m_view.state().sidebarVisible()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(QRectF(0, 0, 0.5, height()), colours.divider);
        }
    }

private:
    ChatView& m_view;
};

} // namespace

ChatView::ChatView(ManagerModel* model, ManagerChat* chat, std::function<void()> openSettings,
                   ArtifactsView::Services artifacts, UrlOpener& urls, QWidget* parent)
    : QWidget(parent), m_model(model), m_chat(chat), m_openSettings(std::move(openSettings)),
      m_artifacts(std::move(artifacts)), m_urls(urls), m_state(new ChatScreenState(this)),
      m_primaryActionHooks(std::make_unique<PrimaryActionHooks>()) {
    m_primaryActionHooks->send = [this] { m_chat->send(); };
    setObjectName(QStringLiteral("ChatView"));
    setMinimumSize(ChatFrame::minimumWidth, ChatFrame::minimumHeight);
    Fonts::apply(this, 13);
    // Set before the children are made, so they inherit these colours from the start.
    syncAppearance();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = makeSidebar();
    m_sidebar->setFixedWidth(ChatFrame::sidebarWidth);
    row->addWidget(m_sidebar);

    auto* main = new MainColumn(*this, this);
    row->addWidget(main, 1);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ChatToolbar(*this, main));
    m_pages = new QStackedWidget(main);
    column->addWidget(m_pages, 1);

    m_composer = new ChatComposer(*this);
    m_welcome = new WelcomePage(*this);
    m_pages->addWidget(m_welcome);

    // Has to exist before `makeTranscript()`, which uses it as the transcript's parent.
    m_conversation = new QWidget;
    m_conversation->setObjectName(QStringLiteral("conversationLayout"));
    auto* conversation = new QVBoxLayout(m_conversation);
    conversation->setContentsMargins(0, 0, 0, 0);
    conversation->setSpacing(0);
    conversation->addWidget(makeTranscript(), 1);
    m_dock = new QWidget(m_conversation);
    m_dock->setObjectName(QStringLiteral("composerDock"));
    auto* dock = new QHBoxLayout(m_dock);
    dock->setContentsMargins(ChatFrame::dockSidePadding, 0, ChatFrame::dockSidePadding,
                             ChatFrame::dockBottomPadding);
    dock->setSpacing(0);
    conversation->addWidget(m_dock);
    m_pages->addWidget(m_conversation);

    for (auto signal : {&ManagerChat::threadsChanged, &ManagerChat::selectedIDChanged,
                        &ManagerChat::pendingPromptChanged})
        connect(m_chat, signal, this, &ChatView::sync);
    connect(m_state, &ChatScreenState::sidebarVisibleChanged, this, &ChatView::sync);
    connect(m_state, &ChatScreenState::artifactWorkspaceChanged, this, &ChatView::sync);
    // The column paints its divider from this flag, and a flag alone causes no repaint.
    connect(m_state, &ChatScreenState::sidebarVisibleChanged, main, qOverload<>(&QWidget::update));
    sync();
}

// The sheet's parent is the window, not this view, so it would outlive the view, with callbacks
// that still point here.
ChatView::~ChatView() {
    if (m_sheet)
        delete m_sheet.data();
}

QWidget* ChatView::makeSidebar() {
    return new ChatSidebar(
        *m_model, *m_chat, [this] { openSettings(); }, [this] { focusStep(); }, this);
}

QWidget* ChatView::makeTranscript() {
    // Made before the transcript, which is handed a reference to it. The opener and the save panel
    // are dereferenced here, so both must be set in the services.
    m_previews =
        std::make_unique<PreviewSheetPresenter>(this, *m_artifacts.opener, *m_artifacts.savePanel);
    return new ChatTranscript(*m_chat, *m_previews, m_urls, m_conversation);
}

void ChatView::openSettings() const {
    if (m_openSettings)
        m_openSettings();
}

void ChatView::focusStep() {
    m_state->focusStep();
}

// The draft is written first, so the editor already holds the request when it is asked to take the
// focus.
void ChatView::artifactsFeedback(const QString& request) {
    m_chat->setDraft(ChatFrame::draftWithRevision(m_chat->draft(), request));
    focusStep();
}

QString ChatView::title() const {
    return ChatFrame::title(m_chat->threads(), m_chat->selectedID());
}

QString ChatView::status() const {
    return ChatFrame::status(m_chat->status(), m_model->status());
}

// The picture is loaded at the first call and kept for the life of the program. A failed load is
// kept too, as an empty optional, and is not tried again.
const std::optional<QImage>& ChatView::artwork() {
    static const std::optional<QImage> picture = []() -> std::optional<QImage> {
        QImage image(QStringLiteral(":/workspace-studio.jpg"));
        if (image.isNull())
            return std::nullopt;
        return image;
    }();
    return picture;
}

bool ChatView::dark() const {
    return Appearance::isDark(palette());
}

bool ChatView::reduceMotion() {
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

ArtifactsSheet* ChatView::artifactsSheet() const {
    return m_sheet;
}

bool ChatView::showsWelcome() const {
    return m_pages->currentWidget() == m_welcome;
}

void ChatView::sync() {
    syncSidebar();
    syncLayout();
    syncSheet();
}

// Brings the sidebar to the wanted state by a jump or a slide. A sidebar still sliding shut counts
// as shown, so turning it round keeps the same widget; only a fully hidden one is replaced.
void ChatView::syncSidebar() {
    const bool visible = m_state->sidebarVisible();
    // `isHidden()` is used because `isVisible()` is false for every child until the window itself
    // is on screen.
    const bool shown = !m_sidebar->isHidden();
    const int target = visible ? ChatFrame::sidebarWidth : 0;
    const bool sliding = m_slide && m_slide->state() == QAbstractAnimation::Running;
    // Only a real change: showing a shown child lays it out before it has its size.
    if (sliding ? m_slide->endValue().toInt() == target : shown == visible)
        return;
    if (sliding)
        m_slide->stop();
    // A sidebar that comes back is a new one, with its own presentation state (the recent list).
    if (visible && !shown && !sliding)
        renewSidebar();
    if (reduceMotion() || !isVisible()) {
        // The full width is kept even when hiding, as a hidden widget takes no room in the layout.
        m_sidebar->setFixedWidth(ChatFrame::sidebarWidth);
        m_sidebar->setVisible(visible);
        return;
    }
    // The column slides open or shut over 0.16 s, from whatever width it has now.
    if (!m_slide) {
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(160);
        m_slide->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_slide, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& width) { m_sidebar->setFixedWidth(width.toInt()); });
        connect(m_slide, &QVariantAnimation::finished, this, [this] {
            // Hidden before the width is restored; the other way round, a column that has just
            // shut would spring open for a moment.
            m_sidebar->setVisible(m_state->sidebarVisible());
            m_sidebar->setFixedWidth(ChatFrame::sidebarWidth);
        });
    }
    // A slide that is interrupted goes on from the width it had reached.
    const int from = shown ? m_sidebar->width() : 0;
    m_sidebar->setFixedWidth(from);
    m_sidebar->show();
    m_slide->setStartValue(from);
    m_slide->setEndValue(target);
    m_slide->start();
}

void ChatView::renewSidebar() {
    QWidget* fresh = makeSidebar();
    fresh->setFixedWidth(ChatFrame::sidebarWidth);
    fresh->hide();
    // The layout hands back the old item, which now belongs to the caller. Deleting it does not
    // delete the widget, so the old sidebar is deleted separately below.
    if (QLayoutItem* old = layout()->replaceWidget(m_sidebar, fresh))
        delete old;
    delete m_sidebar;
    m_sidebar = fresh;
}

void ChatView::syncAppearance() {
    const ChatColors colours = colors();
    QPalette screen = palette();
    screen.setColor(QPalette::WindowText, colours.strongForeground);
    screen.setColor(QPalette::Text, colours.strongForeground);
    screen.setColor(QPalette::ButtonText, colours.strongForeground);
    screen.setColor(QPalette::Highlight, colours.tint);
    // `setPalette` sends a palette change, which leads back here through `changeEvent()`; the
    // comparison ends that round. The resolve mask is compared as well, since equal colours may be
    // merely inherited and not yet set on this widget.
    if (screen != palette() || screen.resolveMask() != palette().resolveMask())
        setPalette(screen);
}

void ChatView::syncLayout() {
    const bool welcome = m_chat->messages().isEmpty();
    QWidget* page = welcome ? static_cast<QWidget*>(m_welcome) : m_conversation;
    // The stack shows its first page, the welcome page, by itself, so the page alone proves
    // nothing on the first call. The composer's missing parent shows that it still has to be
    // placed.
    if (m_pages->currentWidget() == page && m_composer->parentWidget())
        return;
    // One composer moves between the two layouts, keeping the editor's focus with it.
    const QWidget* focus = QApplication::focusWidget();
    // Read before the move, because a widget loses the focus when its parent changes.
    const bool hadFocus = focus && (focus == m_composer || m_composer->isAncestorOf(focus));
    if (welcome) {
        m_composer->setMaximumWidth(QWIDGETSIZE_MAX);
        m_welcome->setComposer(m_composer);
    } else {
        m_composer->setMaximumWidth(ChatFrame::dockMaxWidth);
        m_dock->layout()->addWidget(m_composer);
        // Changing the parent hides a widget in Qt, so it has to be shown again.
        m_composer->show();
    }
    m_pages->setCurrentWidget(page);
    if (hadFocus)
        m_composer->editor()->setFocus(Qt::OtherFocusReason);
}

// Opens, keeps or replaces the sheet so that it fits the state's workspace. Workspaces are
// compared by id, so a change to other fields of the same one leaves the open sheet alone.
void ChatView::syncSheet() {
    const std::optional<ArtifactWorkspace> wanted = m_state->artifactWorkspace();
    if (m_sheet && (!wanted || m_sheet->workspace().id != wanted->id)) {
        ArtifactsSheet* old = m_sheet;
        // Forgotten and disconnected before `close()`, which would otherwise run the `finished`
        // handler below while the sheet is being replaced.
        m_sheet = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!wanted || m_sheet)
        return;
    m_sheet = new ArtifactsSheet(
        *wanted, [this](const QString& request) { artifactsFeedback(request); }, m_artifacts,
        window());
    const QString id = wanted->id;
    connect(m_sheet, &QDialog::finished, this, [this, id] {
        // Runs when the user closes the sheet. The pointer is cleared first, because clearing the
        // workspace calls `syncSheet()` again, which must find no sheet to close. The id check
        // keeps a workspace that has been chosen in the meantime.
        if (m_sheet) {
            m_sheet->deleteLater();
            m_sheet = nullptr;
        }
        const std::optional<ArtifactWorkspace> current = m_state->artifactWorkspace();
        if (current && current->id == id)
            m_state->setArtifactWorkspace(std::nullopt);
    });
    centreOnWindow(m_sheet);
    // `open()` is modal to the window and returns at once, so `sync()` is not held up until the
    // sheet closes.
    m_sheet->open();
}

void ChatView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        syncAppearance();
    QWidget::changeEvent(event);
}
