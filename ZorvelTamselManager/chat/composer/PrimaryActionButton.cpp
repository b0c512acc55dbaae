/*
 * Draws the main button and carries out its action. Change signals from the chat and the model
 * lead to sync, which recomputes the variant and stores it in m_variant for measuring and
 * painting. Mouse, keyboard and shortcut presses all arrive as clicked and end in perform, which
 * computes the variant again before acting.
 */
#include "PrimaryActionButton.h"

#include "ChatColors.h"
#include "ChatView.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "PlainText.h"
#include "PrimaryActionHooks.h"
#include "Symbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace {

constexpr int symbolSize = 11;

// Used for both measuring and painting, so the size hint fits the drawn title.
QFont titleFont() {
    return Fonts::ui(12, QFont::DemiBold);
}

} // namespace

PrimaryActionButton::PrimaryActionButton(ChatView& view, QWidget* parent)
    : QAbstractButton(parent), m_view(view), m_shortcut(new QShortcut(this)) {
    setObjectName(QStringLiteral("primaryAction"));
    // Reached with Tab only, so a mouse click does not take the focus from the editor.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setIconSize(QSize(symbolSize, symbolSize));
    // Window-wide, and only while this button is visible and enabled, so a disabled send or any
    // other variant lets the keys pass on.
    m_shortcut->setKeys(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    m_shortcut->setContext(Qt::WindowShortcut);
    // Going through click() gives the shortcut the same path as the mouse, and click() does
    // nothing on a disabled button.
    connect(m_shortcut, &QShortcut::activated, this, &QAbstractButton::click);
    connect(this, &QAbstractButton::clicked, this, &PrimaryActionButton::perform);

    ManagerChat& chat = view.chat();
    // The list deduces one pointer type, so a signal added here must have the same signature as
    // the others.
    for (auto signal :
         {&ManagerChat::runningChanged, &ManagerChat::toolChanged, &ManagerChat::quickModeChanged,
          &ManagerChat::folderChanged, &ManagerChat::attachedFilesChanged,
          &ManagerChat::draftChanged, &ManagerChat::toolTargetChanged})
        connect(&chat, signal, this, &PrimaryActionButton::sync);
    ManagerModel& model = view.model();
    for (auto signal : {&ManagerModel::accountStateChanged, &ManagerModel::isInstalledChanged,
                        &ManagerModel::busyChanged, &ManagerModel::modelsChanged})
        connect(&model, signal, this, &PrimaryActionButton::sync);
    sync();
}

void PrimaryActionButton::sync() {
    const PrimaryAction::Variant next =
        PrimaryAction::choose(PrimaryAction::situation(m_view.model(), m_view.chat()));
    const bool send = next.kind == PrimaryAction::Kind::send;
    setEnabled(next.enabled);
    // Keeps the shortcut from triggering another variant, such as stopping a running turn.
    m_shortcut->setEnabled(send);
    setToolTip(send ? PrimaryAction::sendHelp : QString());
    setAccessibleName(next.title);
    // The draft signal also leads here, and most edits leave the variant as it was; returning
    // spares a new icon, layout and repaint. Empty text marks the first run.
    if (next == m_variant && !text().isEmpty())
        return;
    m_variant = next;
    setText(PlainText::forButton(next.title));
    setIcon(Symbols::icon(next.symbol, Qt::white));
    updateGeometry();
    update();
}

void PrimaryActionButton::perform() {
    using PrimaryAction::Kind;
    // Read again: the press may come after the models moved on.
    const PrimaryAction::Variant now =
        PrimaryAction::choose(PrimaryAction::situation(m_view.model(), m_view.chat()));
    // Acts only if the button still offers what it showed. If send is shown but a turn has started
    // since, the kind is now stop and the press is dropped instead of stopping that turn.
    if (!now.enabled || now.kind != m_variant.kind)
        return;
    switch (now.kind) {
    case Kind::stop:
        m_view.chat().stop();
        break;
    // Not reached in practice, as choose returns this kind disabled and the check above has left.
    case Kind::checking:
        break;
    case Kind::refresh:
        m_view.model().refresh();
        break;
    case Kind::signIn:
        m_view.model().showPortal();
        break;
    case Kind::install:
        m_view.model().installCodex();
        break;
    case Kind::chooseProject:
        m_view.chat().chooseFolder();
        break;
    case Kind::send:
        // The screen points this at the controller's send(); a test may count presses instead.
        if (const auto& send = m_view.primaryActionHooks().send)
            send();
        break;
    }
}

// Must add up the same parts as contentWidth in paintEvent, plus the padding at both ends.
QSize PrimaryActionButton::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    const int title = metrics.horizontalAdvance(m_variant.title);
    return {pillPadding + title + labelSpacing + symbolSize + pillPadding, pillHeight};
}

void PrimaryActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool send = m_variant.kind == PrimaryAction::Kind::send;
    // Set before the pill is filled, so a disabled send fades as a whole; other disabled variants
    // keep a full pill and fade only the label.
    if (send && !isEnabled())
        p.setOpacity(PrimaryAction::sendDisabledOpacity);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    p.fillPath(pill, ChatColors::accent());
    if (isDown())
        p.fillPath(pill, QColor(0, 0, 0, 40));

    // The label: dimmed a little when a variant other than send cannot be pressed.
    if (!send && !isEnabled())
        p.setOpacity(0.7);
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const int titleWidth = metrics.horizontalAdvance(m_variant.title);
    const int contentWidth = titleWidth + labelSpacing + symbolSize;
    // Centres title and symbol as one block: a width of 100 with 60 of content starts at 20.
    const int left = (width() - contentWidth) / 2;
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(left, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_variant.title);
    const QRect symbol(left + titleWidth + labelSpacing, (height() - symbolSize) / 2, symbolSize,
                       symbolSize);
    icon().paint(&p, symbol, Qt::AlignCenter);
    // The pill is the accent itself: the ring shows as a white line inside it.
    FocusRing::paint(p, this, QRectF(rect()), cornerRadius, Qt::white);
}
