/*
 * Shows the chosen tool and its target application, and lets the user pick the target, allow
 * actions or remove the tool. The chat controller holds that state: the widgets write to it, and
 * its signals call sync(), which redraws them. The target menu is filled from m_targets each time
 * it is about to open. While the row is shown, a timer checks that the target still runs and
 * clears it from the chat once it does not.
 */
#include "WindowTaskRow.h"

#include "AppTargets.h"
#include "ChatColors.h"
#include "ChatScreenState.h"
#include "ChatView.h"
#include "ComposerMenuRow.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "PlainText.h"
#include "Symbols.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// How often the chosen application is looked at while the row is shown: the desktop sends no
// word when an application quits.
constexpr int watchIntervalMs = 1500;

QString appTitle(const RunningApplication& app) {
    return app.localizedName && !app.localizedName->isEmpty() ? *app.localizedName
                                                              : QStringLiteral("应用");
}

} // namespace

// The check for a living process is held as a callable, with processRuns as its default;
// checkTarget() goes through m_alive and does not call processRuns itself.
WindowTaskRow::WindowTaskRow(ChatView& view, QWidget* parent)
    : QWidget(parent), m_view(view), m_alive(&WindowTaskRow::processRuns) {
    setObjectName(QStringLiteral("windowTaskRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* rowWidget = new QWidget(this);
    rowWidget->setObjectName(QStringLiteral("windowTaskControls"));
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    Fonts::apply(rowWidget, 13);

    m_symbol = new QLabel(rowWidget);
    row->addWidget(m_symbol);
    m_name = PlainText::label(QString(), rowWidget);
    m_name->setObjectName(QStringLiteral("toolName"));
    m_name->setFont(Fonts::ui(13, QFont::DemiBold));
    row->addWidget(m_name);

    m_target = new QToolButton(rowWidget);
    m_target->setObjectName(QStringLiteral("targetMenu"));
    m_target->setPopupMode(QToolButton::InstantPopup);
    m_target->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_menu = new QMenu(m_target);
    m_target->setMenu(m_menu);
    // Filling on opening means the entries reflect the applications known at that moment, not
    // those known when the tool was chosen.
    connect(m_menu, &QMenu::aboutToShow, this, &WindowTaskRow::fillMenu);
    row->addWidget(m_target);

    m_allow = new QCheckBox(QStringLiteral("允许操作"), rowWidget);
    m_allow->setObjectName(QStringLiteral("allowActions"));
    // QCheckBox emits toggled for changes made by code as well as by the user, which is why sync()
    // blocks signals around setChecked.
    connect(m_allow, &QCheckBox::toggled, this,
            [this](bool on) { m_view.chat().setAllowToolActions(on); });
    row->addWidget(m_allow);

    m_remove = new QToolButton(rowWidget);
    m_remove->setObjectName(QStringLiteral("removeTool"));
    m_remove->setAutoRaise(true);
    m_remove->setAccessibleName(QStringLiteral("移除功能"));
    m_remove->setToolTip(QStringLiteral("移除功能"));
    connect(m_remove, &QToolButton::clicked, this,
            [this] { m_view.chat().selectTool(std::nullopt); });
    row->addWidget(m_remove);
    row->addStretch(1);
    column->addWidget(rowWidget);

    auto* hint = PlainText::label(
        QStringLiteral("本对话每次发送都会重新读取所选窗口，按本站用量计费。点 × 可结束引用。"),
        this);
    hint->setObjectName(QStringLiteral("windowTaskHint"));
    hint->setFont(Fonts::ui(11));
    hint->setWordWrap(true);
    ComposerMenuRow::mute(hint);
    column->addWidget(hint);

    // Only the interval is set here; the timer starts in showEvent() and stops in hideEvent().
    m_watch.setInterval(watchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &WindowTaskRow::checkTarget);

    ManagerChat& chat = view.chat();
    // The braced list needs a single pointer type, so a signal with a different signature has to
    // be connected separately.
    for (auto signal : {&ManagerChat::toolChanged, &ManagerChat::toolTargetChanged,
                        &ManagerChat::allowToolActionsChanged, &ManagerChat::runningChanged})
        connect(&chat, signal, this, &WindowTaskRow::sync);
    connect(&view.state(), &ChatScreenState::targetsRevisionChanged, this, &WindowTaskRow::sync);
    sync();
}

// Relies on Linux's /proc. For pid 4242 and identifier "editor" it returns true only if
// /proc/4242/exe leads to an existing file named "editor". The directory is not compared, and a
// link that cannot be read counts as not running.
bool WindowTaskRow::processRuns(const RunningApplication& app) {
    if (app.pid <= 0)
        return false;
    const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(app.pid));
    // A reused process id runs another program: that is not the chosen application any more.
    return exe.exists() && QFileInfo(exe.symLinkTarget()).fileName() == app.identifier;
}

void WindowTaskRow::sync() {
    const ManagerChat& chat = m_view.chat();
    const std::optional<AppTool> tool = chat.tool();
    const ChatColors colours = ChatColors::of(this);
    // Without a tool the symbol and the name keep what they last showed; the other controls are
    // updated either way.
    if (tool) {
        const bool computer = tool->kind() == AppTool::Kind::computer;
        m_symbol->setPixmap(
            Symbols::icon(computer ? QStringLiteral("desktopcomputer") : QStringLiteral("globe"),
                          colours.strongForeground)
                .pixmap(16, 16));
        m_name->setText(u'@' + tool->rawValue());
    }
    const std::optional<RunningApplication> target = chat.toolTarget();
    // A target without a name gets the same prompt as no target, unlike in the menu, where
    // appTitle() gives it a general title.
    const QString title = target && target->localizedName && !target->localizedName->isEmpty()
                              ? *target->localizedName
                              : QStringLiteral("选择目标应用");
    m_target->setText(PlainText::forButton(title));
    {
        // Without the blocker, showing the chat's value would emit toggled and write it straight
        // back to the chat.
        const QSignalBlocker block(m_allow);
        m_allow->setChecked(chat.allowToolActions());
    }
    m_remove->setIcon(Symbols::icon(QStringLiteral("xmark.circle"), colours.mutedForeground));
    // Found by the object name given in the constructor, so the two strings must stay equal: the
    // result is used without a null check. Only the controls are disabled during a run; the hint
    // lies outside that widget.
    findChild<QWidget*>(QStringLiteral("windowTaskControls"))->setEnabled(!chat.running());
}

// Gives the titles in the order fillMenu() uses, but without the conversion for button text. The
// list is empty when there is no tool or no source of targets.
QStringList WindowTaskRow::targetTitles() const {
    const std::optional<AppTool> tool = m_view.chat().tool();
    QStringList titles;
    if (tool && m_targets) {
        for (const RunningApplication& app : m_targets->targets(*tool))
            titles.append(appTitle(app));
    }
    return titles;
}

void WindowTaskRow::fillMenu() {
    // Removes the entries of the last opening, which would otherwise pile up; actions owned by the
    // menu are deleted with their connections.
    m_menu->clear();
    const std::optional<AppTool> tool = m_view.chat().tool();
    const QList<RunningApplication> apps =
        tool && m_targets ? m_targets->targets(*tool) : QList<RunningApplication>();
    if (apps.isEmpty()) {
        // Disabled, so it can be read but not chosen as a target.
        m_menu->addAction(QStringLiteral("请先打开目标应用"))->setEnabled(false);
        return;
    }
    for (const RunningApplication& app : apps) {
        QAction* action = m_menu->addAction(PlainText::forButton(appTitle(app)));
        action->setData(app.pid);
        // The application is captured by value, since the list is gone when the user picks an
        // entry. The target is set before focusStep() runs, so that call already finds the new
        // choice in place.
        connect(action, &QAction::triggered, this, [this, app] {
            m_view.chat().setToolTarget(app);
            m_view.focusStep();
        });
    }
}

void WindowTaskRow::checkTarget() {
    const std::optional<RunningApplication> target = m_view.chat().toolTarget();
    // With no target there is nothing to watch, and a living one is left untouched, so an ordinary
    // tick changes no state.
    if (!target || m_alive(*target))
        return;
    ChatScreenState& state = m_view.state();
    // Raising the revision tells its listeners, sync() among them, that the set of targets
    // changed. The target is still the old one at this point and is cleared right after.
    state.setTargetsRevision(state.targetsRevision() + 1);
    m_view.chat().setToolTarget(std::nullopt);
}

void WindowTaskRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first check comes one full interval, 1.5 seconds, after showing. A target that quit
    // while the row was hidden is therefore noticed at that tick, not at once.
    m_watch.start();
}

void WindowTaskRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_watch.stop();
}
