/*
 * Builds the composer's bottom row once and afterwards only refreshes it. State flows in through
 * signals of the chat and model objects, which all lead to sync(); it recomputes visibility,
 * enabled state and both picker menus from the current values, so it can run at any time and in
 * any order of signals. User choices flow out as calls on the view's chat, model and screen state.
 * The popover is driven by the screen's showControls flag: syncPopover() shows or hides it to
 * match, and the event filter writes the flag back when the popover closes by itself.
 */
#include "ComposerControls.h"

#include "Appearance.h"
#include "ChatColors.h"
#include "ChatScreenState.h"
#include "ChatView.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "PlainText.h"
#include "PrimaryActionButton.h"
#include "ProjectControls.h"
#include "StudioHover.h"
#include "Symbols.h"

#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// A button without bezel or highlight: its symbol or text alone, fainter while pressed and
// dimmed while disabled.
class BorderlessButton : public QAbstractButton {
public:
    // A valid `size` is used as it is. QSize() is invalid, and the button then takes its width
    // from its text. TabFocus keeps the button reachable by keyboard while a click leaves the
    // focus where it was, for instance in the editor.
    BorderlessButton(QSize size, QWidget* parent) : QAbstractButton(parent), m_size(size) {
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override {
        if (m_size.isValid())
            return m_size;
        // The text is drawn centred, so the 8 extra pixels become 4 on each side: a text 50 pixels
        // wide gives a 58 by 28 button.
        return {fontMetrics().horizontalAdvance(text()) + 8, 28};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Pressed wins over disabled. The opacity stays on the painter, so it applies to the
        // symbol or text and also to the focus ring drawn last.
        if (isDown())
            p.setOpacity(0.55);
        else if (!isEnabled())
            p.setOpacity(0.4);
        if (!icon().isNull()) {
            QRect target(QPoint(0, 0), iconSize());
            target.moveCenter(rect().center());
            // QIcon::paint uses the icon's normal mode by default, so a disabled button is dimmed
            // once, by the painter's opacity, and not a second time by the icon.
            icon().paint(&p, target);
        } else {
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        }
        FocusRing::paint(p, this, StudioHover::cornerRadius);
    }

private:
    QSize m_size;
};

// The hairline between the project buttons and the model menu.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 15); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ChatColors::of(this).divider);
    }
};

// The popover window of the project-controls button. A press outside it closes it; a press on
// its own button is not passed on, so that press closes it instead of opening it again.
class Popover : public QFrame {
public:
    // As a Qt::Popup it receives presses made outside itself while it is open, which
    // mousePressEvent relies on. `anchor` is only referred to, for its place on the screen, and
    // has to outlive the popover.
    Popover(QWidget* anchor, QWidget* parent)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_anchor(anchor) {
        setObjectName(QStringLiteral("projectControlsPopover"));
        // A window takes no palette or font from its parent by default; this attribute lets the
        // row's reach the popover and its content.
        setAttribute(Qt::WA_WindowPropagation);
    }

    // Below the button when it fits on the screen, else above it; centred on it.
    void place() {
        // The size must be settled first: everything below computes with width() and height(), and
        // the popover has not been shown yet.
        adjustSize();
        const QRect button(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        const QScreen* screen = m_anchor->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        // QRect::bottom() is the last row inside the rectangle, hence the 1. A 28 pixel high
        // button at y 100 has its bottom at 127, so the popover starts at 134, leaving 6 free
        // pixels.
        QPoint at(button.center().x() - width() / 2, button.bottom() + 1 + gap);
        if (available.isValid()) {
            // It moves above only when it runs over below and also fits above; if neither side has
            // room it stays below. With a screen from 0 to 1079, a button at y 1000 and a height
            // of 300, y 1034 runs over, so it goes to 1000 - 6 - 300 = 694.
            if (at.y() + height() > available.bottom() &&
                button.top() - gap - height() >= available.top())
                at.setY(button.top() - gap - height());
            // Keeps the popover inside the screen sideways: 320 pixels wide on a screen from 0 to
            // 1919, it starts at 1600 at the latest. qBound needs its lower limit not to exceed
            // the upper one; the qMax ensures that for a popover wider than the screen, which is
            // then aligned to the left edge.
            at.setX(qBound(available.left(), at.x(),
                           qMax(available.left(), available.right() + 1 - width())));
        }
        move(at);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QRect button(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        // Written on every press, true or false, so that a press on the button does not leave
        // replay switched off for a later press elsewhere. Both rectangles are compared in global
        // coordinates because the button lies in another window.
        setAttribute(Qt::WA_NoMouseReplay, button.contains(event->globalPosition().toPoint()));
        QFrame::mousePressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        const ChatColors colours = ChatColors::of(this);
        QPainter p(this);
        p.fillRect(rect(), colours.welcomeCardFill);
        p.setPen(colours.welcomeCardBorder);
        // A one pixel outline is drawn one pixel past the rectangle's width and height. Without
        // the adjustment the right and bottom edges would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    static constexpr int gap = 6;
    QWidget* m_anchor;
};

// A menu drawn as its label (the text or the symbol) followed by a small down chevron, with
// the chat screen's faint highlight under the pointer; the menu opens on press.
class MenuButton : public QToolButton {
public:
    MenuButton(QMenu* menu, QWidget* parent) : QToolButton(parent) {
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true); // repaints on hover
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        setMenu(menu);
    }

    QSize sizeHint() const override {
        // Has to add up to what paintEvent draws, in the same order. A 15 pixel icon gives 4 + 15
        // + 4 + 7 + 4 = 34.
        const int label = toolButtonStyle() == Qt::ToolButtonIconOnly
                              ? iconSize().width()
                              : fontMetrics().horizontalAdvance(shownText());
        return {padding + label + gap + chevronWidth + padding, 28};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn before the opacity is lowered and skipped for a disabled button, so a locked menu
        // does not react to the pointer.
        const qreal highlight = StudioHover::highlightOpacity(isDown(), underMouse());
        if (highlight > 0 && isEnabled()) {
            QColor fill = Appearance::isDark(palette()) ? Qt::white : Qt::black;
            fill.setAlphaF(float(highlight));
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), StudioHover::cornerRadius,
                                 StudioHover::cornerRadius);
            p.fillPath(shape, fill);
        }
        // From here on everything is dimmed together: label, chevron and focus ring.
        if (!isEnabled())
            p.setOpacity(0.4);
        const QColor ink = palette().color(QPalette::ButtonText);
        int x = padding;
        if (toolButtonStyle() == Qt::ToolButtonIconOnly) {
            QRect target(QPoint(x, (height() - iconSize().height()) / 2), iconSize());
            icon().paint(&p, target);
            // right() is the last column inside the icon, so 1 is added to get past it. With a 15
            // pixel icon x becomes 19, the gap makes it 23 and the chevron ends at 30, which
            // leaves the trailing 4 pixels that sizeHint counted.
            x = target.right() + 1;
        } else {
            const int width = fontMetrics().horizontalAdvance(shownText());
            p.setPen(ink);
            // Only "&&" is ever in the text (a literal "&"), drawn as one "&".
            p.drawText(QRect(x, 0, width, height()), Qt::AlignVCenter | Qt::TextShowMnemonic,
                       text());
            x += width;
        }
        x += gap;
        QColor chevron = ink;
        chevron.setAlphaF(0.7f);
        p.setPen(QPen(chevron, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal middle = height() / 2.0;
        // A "v" 3 pixels high around the vertical middle: at a height of 28 it runs from 12.5 down
        // to 15.5 and back up.
        p.drawPolyline(QPolygonF{QPointF(x, middle - 1.5),
                                 QPointF(x + chevronWidth / 2.0, middle + 1.5),
                                 QPointF(x + chevronWidth, middle - 1.5)});
        FocusRing::paint(p, this, StudioHover::cornerRadius);
    }

private:
    // The text as drawn: a doubled "&" shows once.
    QString shownText() const {
        // Both sizeHint and paintEvent measure this form. Measuring "A&&B" as it stands would
        // reserve room for a sign that is not drawn and push the chevron away from the label.
        QString shown = text();
        return shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
    }

    static constexpr int padding = 4;
    static constexpr int gap = 4;
    static constexpr int chevronWidth = 7;
};

} // namespace

ComposerControls::ComposerControls(ChatView& view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ComposerControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);

    // The project group: attach, folder, divider.
    m_projectGroup = new QWidget(this);
    // The three widgets sit in a container of their own so that sync() can hide them, with the
    // spacing between them, in one call.
    auto* group = new QHBoxLayout(m_projectGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(7);
    m_attach = new BorderlessButton(QSize(24, 28), m_projectGroup);
    m_attach->setObjectName(QStringLiteral("attach"));
    m_attach->setIconSize(QSize(15, 15));
    m_attach->setAccessibleName(QStringLiteral("引用文件或文件夹"));
    m_attach->setToolTip(QStringLiteral("引用文件或文件夹"));
    group->addWidget(m_attach, 0, Qt::AlignVCenter);
    auto* folder = new StudioHover(m_projectGroup);
    m_folder = folder;
    m_folder->setObjectName(QStringLiteral("folder"));
    m_folder->setFixedSize(30, 28);
    m_folder->setIconSize(QSize(16, 16));
    m_folder->setAccessibleName(QStringLiteral("选择项目文件夹"));
    group->addWidget(m_folder, 0, Qt::AlignVCenter);
    m_divider = new Divider(m_projectGroup);
    group->addWidget(m_divider, 0, Qt::AlignVCenter);
    row->addWidget(m_projectGroup, 0, Qt::AlignVCenter);

    // The row owns the menu, since QToolButton::setMenu takes no ownership. It starts empty;
    // fillPicker adds the title and items.
    m_modelItems = new QMenu(this);
    m_modelItems->setObjectName(QStringLiteral("modelItems"));
    // A menu is a window of its own and inherits no font from the screen. In the desktop's
    // default font the section title's line is measured without the Chinese glyphs, which then
    // stand taller than it and are cut; the interface font measures them.
    Fonts::apply(m_modelItems, 13);
    m_model = new MenuButton(m_modelItems, this);
    m_model->setObjectName(QStringLiteral("model"));
    m_model->setFont(Fonts::ui(12, QFont::Medium));
    m_model->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_model->setAccessibleName(QStringLiteral("选择模型"));
    m_model->setToolTip(QStringLiteral("选择模型"));
    row->addWidget(m_model, 0, Qt::AlignVCenter);

    m_effortItems = new QMenu(this);
    m_effortItems->setObjectName(QStringLiteral("effortItems"));
    Fonts::apply(m_effortItems, 13);
    m_effort = new MenuButton(m_effortItems, this);
    m_effort->setObjectName(QStringLiteral("effort"));
    m_effort->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_effort->setIconSize(QSize(15, 15));
    // The icon-only style neither measures nor draws this text.
    m_effort->setText(QStringLiteral("思考程度"));
    m_effort->setAccessibleName(QStringLiteral("思考程度"));
    m_effort->setToolTip(QStringLiteral("轻量问答的思考程度"));
    row->addWidget(m_effort, 0, Qt::AlignVCenter);

    m_projectControls = new BorderlessButton(QSize(24, 28), this);
    m_projectControls->setObjectName(QStringLiteral("projectControls"));
    m_projectControls->setIconSize(QSize(15, 15));
    m_projectControls->setAccessibleName(QStringLiteral("思考程度与上下文"));
    m_projectControls->setToolTip(QStringLiteral("思考程度与上下文"));
    row->addWidget(m_projectControls, 0, Qt::AlignVCenter);

    m_native = new BorderlessButton(QSize(), this);
    m_native->setObjectName(QStringLiteral("native"));
    m_native->setFont(Fonts::ui(12));
    m_native->setText(QStringLiteral("原生 / @"));
    m_native->setToolTip(QStringLiteral("打开 Codex 的原生命令和项目文件选择器。提交首条任务时，"
                                        "Codex 可能额外调用模型生成标题。"));
    row->addWidget(m_native, 0, Qt::AlignVCenter);

    // The stretch takes all spare width and so pushes the primary action to the trailing end.
    row->addStretch(1);
    row->addSpacing(4);
    m_primary = new PrimaryActionButton(view, this);
    m_primary->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_primary, 0, Qt::AlignVCenter);

    // Although it is a window, the popover is a child of the row and is deleted with it. The
    // button it is anchored to already exists at this point.
    m_popover = new Popover(m_projectControls, this);
    auto* popoverLayout = new QVBoxLayout(m_popover);
    popoverLayout->setContentsMargins(0, 0, 0, 0);
    m_controls = new ProjectControls(view, m_popover);
    popoverLayout->addWidget(m_controls);
    m_popover->installEventFilter(this);

    ManagerChat& chat = view.chat();
    connect(m_attach, &QAbstractButton::clicked, this,
            [this] { m_view.chat().chooseAttachments([] {}); });
    connect(m_folder, &QAbstractButton::clicked, this, [this] { m_view.chat().chooseFolder(); });
    connect(m_native, &QAbstractButton::clicked, this, [this] { m_view.chat().openNative(); });
    connect(m_projectControls, &QAbstractButton::clicked, this, [this] {
        ChatScreenState& state = m_view.state();
        // Only the flag changes here; showControlsChanged then leads to syncPopover(), which is
        // the one place that shows the popover.
        state.setShowControls(!state.showControls());
    });
    // The list deduces a single pointer type, so every signal named in it must have the same
    // signature; one with other parameters needs its own connect. The same goes for the model's
    // list below.
    for (auto signal : {&ManagerChat::quickModeChanged, &ManagerChat::toolChanged,
                        &ManagerChat::runningChanged, &ManagerChat::folderChanged})
        connect(&chat, signal, this, &ComposerControls::sync);
    ManagerModel& model = view.model();
    for (auto signal : {&ManagerModel::busyChanged, &ManagerModel::modelsChanged,
                        &ManagerModel::selectedModelChanged, &ManagerModel::modelControlsChanged,
                        &ManagerModel::quickPreferencesChanged})
        connect(&model, signal, this, &ComposerControls::sync);
    connect(&view.state(), &ChatScreenState::showControlsChanged, this,
            &ComposerControls::syncPopover);
    // Last, because both methods use the widgets without null checks and need them all to be made.
    syncColours();
    sync();
}

// Only "low" has a text of its own; any other identifier, "high" for example, is shown unchanged.
QString ComposerControls::effortTitle(const QString& effort) {
    return effort == QStringLiteral("low") ? QStringLiteral("低（较快）") : effort;
}

void ComposerControls::sync() {
    const ManagerChat& chat = m_view.chat();
    const ManagerModel& model = m_view.model();
    const bool quick = chat.quickMode();
    const bool running = chat.running();
    // The wider lock: a running turn or a busy model blocks the menus, the project controls and
    // the native button. The folder button depends on `running` alone and stays usable while the
    // model is merely busy.
    const bool locked = running || model.busy();

    m_projectGroup->setVisible(!quick);
    m_folder->setEnabled(!running);
    m_folder->setToolTip(chat.folder() ? PlainText::tooltip(chat.folder()->toLocalFile())
                                       : QStringLiteral("选择项目文件夹"));
    m_model->setEnabled(!locked);
    // All three conditions are needed. In quick mode without a tool, a model with an empty effort
    // list still hides the menu, which would otherwise offer just its default entry.
    m_effort->setVisible(quick && !chat.tool() && !model.quickEfforts().isEmpty());
    m_effort->setEnabled(!locked);
    m_projectControls->setVisible(!quick);
    m_projectControls->setEnabled(!locked);
    m_native->setVisible(!quick);
    m_native->setEnabled(!locked);
    syncModelMenu();
    syncEffortMenu();
}

namespace {

// One choice of a picker menu: the value it stands for and its text.
struct Choice {
    // Kept unaltered as the item's data, where it serves to detect changed choices, to find the
    // chosen item and as the value handed to `choose`. It may be empty.
    QString tag;
    QString text;
};

// A picker's title at the head of its menu: small muted text with room above and below, so
// its glyphs are never cut by the menu's edge or the first item. Its text is also the action's,
// which is what a screen reader reads for it.
QWidgetAction* sectionTitle(const QString& title, QMenu* menu) {
    // Owned by the menu, so the menu's clear() deletes it together with the items.
    auto* action = new QWidgetAction(menu);
    action->setText(title);
    // Disabled, so that the title cannot be picked. It is not checkable either, and that is how
    // fillPicker tells it from the choices.
    action->setEnabled(false);
    QLabel* label = PlainText::label(title);
    label->setObjectName(QStringLiteral("menuSectionTitle"));
    label->setFont(Fonts::ui(11, QFont::Medium));
    label->setContentsMargins(10, 6, 10, 3);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, ChatColors::of(menu).mutedForeground);
    label->setPalette(muted);
    // The action takes ownership of the label, which therefore needs no parent.
    action->setDefaultWidget(label);
    return action;
}

// Fills a picker menu under its title with one checkable item per choice, made again only when
// the choices change, and checks the chosen one. Picking an item hands its tag to `choose`.
void fillPicker(QMenu* menu, const QString& title, const QList<Choice>& choices,
                const QString& chosen, const std::function<void(const QString&)>& choose) {
    // The menu itself is the record of what was last listed. Tags are compared in order, so a
    // reordering counts as a change, while a different text for the same tags does not.
    QStringList listed, wanted;
    for (const QAction* action : menu->actions()) {
        if (action->isCheckable())
            listed.append(action->data().toString());
    }
    for (const Choice& choice : choices)
        wanted.append(choice.tag);
    // Leaving unchanged items alone also matters for lifetime: picking an effort calls
    // syncEffortMenu() from inside that item's triggered signal, and clear() would delete the
    // action while it is still emitting.
    if (listed != wanted) {
        menu->clear();
        menu->addAction(sectionTitle(title, menu));
        // A QActionGroup is exclusive by default, so checking one item unchecks the previous one.
        auto* group = new QActionGroup(menu);
        for (const Choice& choice : choices) {
            QAction* item = menu->addAction(PlainText::forButton(choice.text));
            item->setData(choice.tag);
            item->setCheckable(true);
            group->addAction(item);
            // `choose` and the tag are captured by copy, because the lambda outlives this call and
            // the list that `choice` refers to.
            QObject::connect(item, &QAction::triggered, menu,
                             [choose, tag = choice.tag] { choose(tag); });
        }
    }
    // Runs even when the items were kept, since the selection may have changed alone. setChecked
    // does not emit triggered, so this never calls `choose`. If `chosen` matches no tag, no item
    // stays checked.
    for (QAction* action : menu->actions()) {
        if (action->isCheckable())
            action->setChecked(action->data().toString() == chosen);
    }
}

} // namespace

void ComposerControls::syncModelMenu() {
    const ManagerModel& model = m_view.model();
    const QString selected = model.selectedModel();
    // The button shows the selected model even when the list does not contain it. Only the
    // displayed text goes through forButton; the tag stays raw, so a pick returns the exact
    // identifier.
    m_model->setText(PlainText::forButton(selected));
    QList<Choice> choices;
    for (const QString& id : model.models())
        choices.append({id, id});
    fillPicker(m_modelItems, QStringLiteral("模型"), choices, selected,
               [this](const QString& id) { m_view.model().setSelectedModel(id); });
}

void ComposerControls::syncEffortMenu() {
    const ManagerModel& model = m_view.model();
    // The empty text stands for the model's default, which is also what an effort the model
    // no longer offers shows as.
    QList<Choice> choices = {{QString(), QStringLiteral("模型默认")}};
    for (const QString& effort : model.quickEfforts())
        choices.append({effort, effortTitle(effort)});
    // An unset preference becomes the empty text and so checks the first entry. With "low" and
    // "high" on offer the tags are "", "low" and "high".
    fillPicker(m_effortItems, QStringLiteral("思考程度"), choices,
               model.quickEffort().value_or(QString()), [this](const QString& effort) {
                   m_view.model().setQuickEffort(effort);
                   // The model announces no change of the stored preference.
                   syncEffortMenu();
               });
}

// The early return ends the loop between flag and window: hiding the popover makes the event
// filter clear the flag, and if that brings control back here, the two already agree.
void ComposerControls::syncPopover() {
    const bool wanted = m_view.state().showControls();
    if (wanted == m_popover->isVisible())
        return;
    if (wanted) {
        // The order matters: the content is refreshed before place() measures it, and the popover
        // is placed before it is shown, so it does not appear at one spot and then jump.
        m_controls->sync();
        // Popover is local to this source file, so the member is declared as a QFrame. The cast
        // holds because the constructor assigns nothing else to it.
        static_cast<Popover*>(m_popover)->place();
        m_popover->show();
    } else {
        m_popover->hide();
    }
}

// The icons are made in a fixed colour and do not follow the palette by themselves, so they are
// made again here at construction and on each palette change.
void ComposerControls::syncColours() {
    const QColor foreground = ChatColors::of(this).strongForeground;
    m_attach->setIcon(Symbols::icon(QStringLiteral("paperclip"), foreground));
    m_folder->setIcon(Symbols::icon(QStringLiteral("folder.badge.plus"), foreground));
    m_effort->setIcon(Symbols::icon(QStringLiteral("slider.horizontal.3"), foreground));
    m_projectControls->setIcon(Symbols::icon(QStringLiteral("slider.horizontal.3"), foreground));
}

// The Hide event is only observed; the base class's answer lets it go on to the popover.
bool ComposerControls::eventFilter(QObject* watched, QEvent* event) {
    // Closed by a press outside it or by Escape: the screen's flag follows.
    if (watched == m_popover && event->type() == QEvent::Hide)
        m_view.state().setShowControls(false);
    return QWidget::eventFilter(watched, event);
}

void ComposerControls::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        syncColours();
    QWidget::changeEvent(event);
}
