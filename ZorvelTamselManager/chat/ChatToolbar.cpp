/*
 * Draws the chat screen's header row and turns its clicks into calls on the controller, the model
 * and the screen's state. Nothing is updated at the click itself: the change comes back as a
 * signal, and `sync()` reads the values again and sets titles, enabled states and the strip of
 * extra buttons. Colours take a separate path, `syncColours()`, run once at construction and again
 * on a palette change. The helper widgets are local to this source, so the class holds them as
 * plain `QWidget` pointers and casts them back where it needs their own methods.
 */
#include "ChatToolbar.h"

#include "Appearance.h"
#include "ChatColors.h"
#include "ChatScreenState.h"
#include "ChatView.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "PlainText.h"
#include "StudioHover.h"
#include "Symbols.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

namespace {

constexpr int iconButtonSide = 27;
constexpr int iconSide = 15; // a symbol in the row's 12-pixel font

const QString modeHelp =
    QStringLiteral("项目任务可操作本地文件。轻量问答只发送对话文字，切换模式时会新建对话。");

// The conversation's title on one line, cut at the end with an ellipsis when the row leaves it
// too little room; the buttons after it keep their places.
class ElidedTitle : public QWidget {
public:
    explicit ElidedTitle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("title"));
        setFont(Fonts::ui(12, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QString text() const { return m_text; }
    void setText(const QString& text) {
        if (m_text == text)
            return;
        m_text = text;
        setAccessibleName(text);
        // The size hint depends on the text, so the layout has to ask for it again; the repaint is
        // separate because a new text of the same width changes no geometry.
        updateGeometry();
        update();
    }

    // The full text's width plus one spare pixel: a title 80 wide asks for 81, so at its natural
    // size it is not cut.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_text) + 1, fontMetrics().height()};
    }
    // A minimum width of zero lets the layout squeeze the title, whatever its length, before the
    // buttons lose room.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // Drawn as text, never as markup or a mnemonic.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

// One segment of the mode switch.
class Segment : public QAbstractButton {
public:
    Segment(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
    }

    // The text is centred, so the extra 24 leaves 12 on either side: a label 48 wide makes a
    // segment 72 by 22.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 24, 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Appearance::isDark(palette());
        if (isChecked()) {
            // Half a pixel in on each side, so the outline, which is centred on the path, stays
            // inside the widget. A segment 72 wide has its face from 0.5 to 71.5.
            const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(QPen(dark ? Appearance::grey(1, 0.08) : Appearance::grey(0, 0.1), 0.5));
            p.setBrush(dark ? Appearance::grey(0.36) : Appearance::grey(1));
            p.drawRoundedRect(face, 5, 5);
        }
        QColor ink = palette().color(QPalette::WindowText);
        if (!isEnabled())
            ink.setAlphaF(0.4f);
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        FocusRing::paint(p, this, 5);
    }
};

// The two-segment picker between project tasks and quick questions. It shows the controller's
// mode; a pick only asks the controller, then reads the mode back, so a refused switch leaves
// the segment that is really in force selected.
class ModeSwitch : public QWidget {
public:
    ModeSwitch(ManagerChat& chat, QWidget* parent) : QWidget(parent), m_chat(chat) {
        setObjectName(QStringLiteral("modeSwitch"));
        setAccessibleName(QStringLiteral("对话模式"));
        setToolTip(modeHelp);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(0);
        // Exclusive, so checking one segment unchecks the other. Both then emit `toggled`, and the
        // handler below acts only on the one that went on.
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        for (const bool quick : {false, true}) {
            auto* segment =
                new Segment(quick ? QStringLiteral("轻量问答") : QStringLiteral("项目任务"), this);
            segment->setObjectName(quick ? QStringLiteral("quickSegment")
                                         : QStringLiteral("projectSegment"));
            group->addButton(segment);
            row->addWidget(segment);
            // The mode itself is the index: false, the project segment, is 0 and true, the quick
            // one, is 1.
            m_segments[quick] = segment;
            // Assistive technology toggles a checkable segment rather than clicking it.
            connect(segment, &QAbstractButton::toggled, this, [this, quick](bool on) {
                if (on)
                    pick(quick);
            });
        }
        // The handlers are already connected, so this first check runs through `pick()` with the
        // mode the controller already has, which changes nothing there.
        sync();
    }

    QAbstractButton* segment(bool quick) const { return m_segments[quick]; }

    // Checks the segment of the controller's mode. `setChecked` emits only on a real change, so
    // the round through `toggled` and `pick()` ends by itself. If a pick of the quick segment is
    // refused, the mode still reads false, the project segment is checked again, its `pick(false)`
    // finds nothing to change, and the next `sync()` is silent.
    void sync() {
        const bool quick = m_chat.quickMode();
        m_segments[quick]->setChecked(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Appearance::isDark(palette());
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? Appearance::grey(1, 0.1) : Appearance::grey(0, 0.06));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }

private:
    void pick(bool quick) {
        m_chat.setQuickMode(quick); // ignored while a turn runs or when unchanged
        sync();
    }

    ManagerChat& m_chat;
    QAbstractButton* m_segments[2] = {nullptr, nullptr};
};

// The sidebar's own actions while it is hidden: a strip whose width slides between nothing and
// the buttons' natural width, the buttons standing at its trailing edge so they come in from
// the side and leave the same way. The gap before them is part of the strip, so nothing is
// left behind when it is shut.
class SlidingActions : public QWidget {
public:
    explicit SlidingActions(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sidebarActions"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Starts shut, with no width; from then on `syncActions()` sets the width, and the height
        // stays that of a button.
        setFixedSize(0, iconButtonSide);
    }

    void add(QWidget* button) {
        m_buttons.append(button);
        place();
    }

    // The width at which the strip is fully open, with a gap before each button: three buttons
    // give 3 * (13 + 27) = 120. It grows with each `add()`, so the buttons must be in before the
    // toolbar's first `sync()`.
    int naturalWidth() const {
        const auto count = int(m_buttons.size());
        return count * (gap + iconButtonSide);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Lays the buttons out from the trailing edge. Fully open at 120, the first stands at 120 -
    // 120 + 13 = 13. At a width of 40 they stand at -67, -27 and 13, so the strip's left edge
    // clips the first two and only the last is seen.
    void place() {
        int x = width() - naturalWidth() + gap;
        for (QWidget* button : std::as_const(m_buttons)) {
            button->move(x, 0);
            x += iconButtonSide + gap;
        }
    }

    static constexpr int gap = 13; // the header row's spacing
    QList<QWidget*> m_buttons;
};

} // namespace

// The button comes back without a picture: only the symbol's name is stored on it, so the caller
// has to set the icon in the colour it needs. `action` must hold a function, as a click calls it
// without checking.
StudioHover* ChatToolbar::icon(const QString& symbol, const QString& help,
                               std::function<void()> action, QWidget* parent) {
    auto* button = new StudioHover(parent);
    button->setFixedSize(iconButtonSide, iconButtonSide);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setProperty("symbol", symbol);
    button->setToolTip(help);
    button->setAccessibleName(help);
    // The button is also the connection's context, so the action is dropped together with it.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [action = std::move(action)] { action(); });
    return button;
}

ChatToolbar::ChatToolbar(ChatView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ChatToolbar"));
    setFixedHeight(49);
    Fonts::apply(this, 12);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(13);

    // The help is left empty because it depends on the sidebar; the `sync()` at the end fills in
    // the tooltip and the accessible name.
    m_toggle = icon(
        QStringLiteral("sidebar.left"), QString(), [this] { toggleSidebar(); }, this);
    m_toggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_root = PlainText::label(QStringLiteral("工作台"), this);
    m_chevron = new QLabel(this);
    m_chevron->setFixedSize(8, 8);
    auto* title = new ElidedTitle(this);
    m_title = title;

    m_artifacts = new QPushButton(QStringLiteral("成果"), this);
    m_artifacts->setObjectName(QStringLiteral("artifactsButton"));
    m_artifacts->setToolTip(QStringLiteral("预览项目成果、编辑工作簿和查看版本"));
    m_artifacts->setIconSize(QSize(14, 14));
    connect(m_artifacts, &QPushButton::clicked, this, [this] {
        // The project space of the moment of the click; the screen presents its panel.
        m_view.state().setArtifactWorkspace(m_view.chat().artifactWorkspace());
    });
    m_mode = new ModeSwitch(view.chat(), this);

    // Made before its buttons, which take it as their parent so that it clips and hides them.
    auto* actions = new SlidingActions(this);
    m_actions = actions;
    m_newChat = icon(
        QStringLiteral("square.and.pencil"), QStringLiteral("新对话"),
        [this] {
            m_view.chat().newChat();
            m_view.focusStep();
        },
        actions);
    m_newChat->setObjectName(QStringLiteral("newChat"));
    // Qt ignores the shortcut of a hidden or disabled button, so Ctrl+N works through this one
    // only while the strip is out and no turn is running.
    m_newChat->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    m_account = icon(
        QStringLiteral("person.crop.circle"), QStringLiteral("账号与余额"),
        [this] { m_view.model().showPortal(); }, actions);
    m_account->setObjectName(QStringLiteral("account"));
    m_settings = icon(
        QStringLiteral("slider.horizontal.3"), QStringLiteral("设置"),
        [this] { m_view.openSettings(); }, actions);
    m_settings->setObjectName(QStringLiteral("settings"));

    row->addWidget(m_toggle);
    row->addWidget(m_root);
    row->addWidget(m_chevron);
    row->addWidget(m_title, 0);
    // Takes up the free width, so the breadcrumb stays at the left and the rest at the right, at
    // least 6 apart.
    row->addSpacerItem(new QSpacerItem(6, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The order here is the order on screen from left to right.
    for (QWidget* button : {static_cast<QWidget*>(m_newChat), static_cast<QWidget*>(m_account),
                            static_cast<QWidget*>(m_settings)})
        actions->add(button);
    row->addWidget(m_artifacts);
    // The mode switch and the strip share one item, so the row's spacing is not added before a
    // strip that is shut.
    auto* trailing = new QWidget(this);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(0);
    trailingRow->addWidget(m_mode, 0, Qt::AlignVCenter);
    trailingRow->addWidget(m_actions, 0, Qt::AlignVCenter);
    row->addWidget(trailing);

    ManagerChat& chat = view.chat();
    // A loop works because these signals have the same signature. `sync()` reads everything
    // afresh, so it need not know which of them fired.
    for (auto signal : {&ManagerChat::threadsChanged, &ManagerChat::selectedIDChanged,
                        &ManagerChat::folderChanged, &ManagerChat::quickModeChanged,
                        &ManagerChat::runningChanged})
        connect(&chat, signal, this, &ChatToolbar::sync);
    connect(&view.model(), &ManagerModel::busyChanged, this, &ChatToolbar::sync);
    // The controller takes the new owner after the model announces it.
    connect(&view.model(), &ManagerModel::accountNameChanged, this, &ChatToolbar::sync,
            Qt::QueuedConnection);
    connect(&view.state(), &ChatScreenState::sidebarVisibleChanged, this, &ChatToolbar::sync);
    syncColours();
    // The toolbar is not visible yet, so the strip takes its first state at once, without a slide.
    sync();
}

QString ChatToolbar::titleText() const {
    return static_cast<ElidedTitle*>(m_title)->text();
}

QAbstractButton* ChatToolbar::sidebarToggle() const {
    return m_toggle;
}
QAbstractButton* ChatToolbar::modeSegment(bool quick) const {
    return static_cast<ModeSwitch*>(m_mode)->segment(quick);
}
QAbstractButton* ChatToolbar::newChatButton() const {
    return m_newChat;
}
QAbstractButton* ChatToolbar::accountButton() const {
    return m_account;
}
QAbstractButton* ChatToolbar::settingsButton() const {
    return m_settings;
}

void ChatToolbar::sync() {
    ManagerChat& chat = m_view.chat();
    const bool sidebar = m_view.state().sidebarVisible();
    const bool running = chat.running();

    static_cast<ElidedTitle*>(m_title)->setText(m_view.title());
    const QString toggleHelp = sidebar ? QStringLiteral("收起侧栏") : QStringLiteral("展开侧栏");
    m_toggle->setToolTip(toggleHelp);
    m_toggle->setAccessibleName(toggleHelp);

    // Needs a project space to open, and no running turn.
    m_artifacts->setEnabled(chat.artifactWorkspace().has_value() && !running);
    // Locked during a turn and also while the model is busy. The selected segment is still read
    // back below, so it follows the mode even when the switch is disabled.
    m_mode->setEnabled(!running && !m_view.model().busy());
    static_cast<ModeSwitch*>(m_mode)->sync();

    syncActions(!sidebar);
    // A running turn blocks these two; the account button stays usable.
    m_newChat->setEnabled(!running);
    m_settings->setEnabled(!running);
}

// Opens the strip when `wanted`, shuts it otherwise. It runs on every `sync()`, mostly with
// nothing to do, so it first compares the goal with where the strip stands or is heading.
void ChatToolbar::syncActions(bool wanted) {
    // The sidebar offers these itself while it is shown; they come and go together with its
    // column, over the same 0.16 s.
    auto* strip = static_cast<SlidingActions*>(m_actions);
    const int target = wanted ? strip->naturalWidth() : 0;
    const bool sliding = m_slide && m_slide->state() == QAbstractAnimation::Running;
    // During a slide only its end value counts, as the width is still on its way. At rest both
    // visibility and width must fit: shown at 120 when wanted with three buttons, hidden at 0 when
    // not.
    if (sliding ? m_slide->endValue().toInt() == target
                : (m_actions->isHidden() != wanted && m_actions->width() == target))
        return;
    // Stopping midway does not emit `finished`, so the old slide cannot change the visibility
    // before the new one starts.
    if (sliding)
        m_slide->stop();
    // With motion turned off, or with nobody to see it, the strip jumps straight to its end state.
    if (ChatView::reduceMotion() || !isVisible()) {
        m_actions->setFixedWidth(target);
        m_actions->setVisible(wanted);
        return;
    }
    // Made at the first slide and reused afterwards, so the two connections are made only once.
    if (!m_slide) {
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(160);
        m_slide->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_slide, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& width) { m_actions->setFixedWidth(width.toInt()); });
        // Hides the strip once it is shut, which also takes its buttons out of the Tab order. The
        // state is read at the end of the slide, not at its start.
        connect(m_slide, &QVariantAnimation::finished, this,
                [this] { m_actions->setVisible(!m_view.state().sidebarVisible()); });
    }
    // A slide that turns round midway goes on from the current width, say 50, instead of jumping
    // to an end. The width is set before `show()`, so a hidden strip does not appear at an old
    // size.
    const int from = m_actions->isHidden() ? 0 : m_actions->width();
    m_actions->setFixedWidth(from);
    m_actions->show();
    m_slide->setStartValue(from);
    m_slide->setEndValue(target);
    m_slide->start();
}

// Pictures are drawn in a fixed colour and do not follow the palette, so they are made again here.
// Only child widgets are changed, not the toolbar's own palette, so the call from `changeEvent()`
// does not set itself off again.
void ChatToolbar::syncColours() {
    const ChatColors colours = ChatColors::of(this);
    QPalette muted = m_root->palette();
    muted.setColor(QPalette::WindowText, colours.mutedForeground);
    m_root->setPalette(muted);
    // Rendered for the screen's pixel ratio, so the 8 by 8 chevron stays sharp on a scaled
    // display.
    m_chevron->setPixmap(Symbols::icon(QStringLiteral("chevron.right"), colours.mutedForeground)
                             .pixmap(QSize(8, 8), devicePixelRatioF()));
    for (StudioHover* button : {m_toggle, m_newChat, m_account, m_settings})
        button->setIcon(
            Symbols::icon(button->property("symbol").toString(), colours.strongForeground));
    m_artifacts->setIcon(Symbols::icon(QStringLiteral("tray.full"), colours.strongForeground));
}

void ChatToolbar::toggleSidebar() {
    // The screen animates the column unless the desktop asks for no motion.
    m_view.state().setSidebarVisible(!m_view.state().sidebarVisible());
}

void ChatToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At a height of 49 the line covers 48.5 to 49. Antialiasing is what lets half a pixel show,
    // as a fainter line.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), ChatColors::of(this).divider);
}

void ChatToolbar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        syncColours();
    QWidget::changeEvent(event);
}
