/*
 * Draws the sidebar and keeps it in step with the chat and the account. After build(), each
 * connected signal from ManagerChat or ManagerModel runs sync(), which rereads their state and
 * refreshes the folder, the rows and the account button. The list holds widgets only for rows near
 * the visible part: syncRows() stores the filtered threads in m_shown, and placeRows() makes,
 * reuses or drops rows by scroll position. Button faces are painted from lists of parts measured
 * by naturalWidth() and laid out by drawParts(). Colours are copied into paint closures, so a
 * palette change needs syncColours() and sync().
 */
#include "ChatSidebar.h"

#include "Appearance.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "PlainText.h"
#include "RailButton.h"
#include "Symbols.h"
#include "ZorvelSidebarMark.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using Appearance::grey;
using Appearance::rgb;

namespace {

constexpr int sidePadding = 15;
constexpr int rowHeight = 31;
constexpr int rowSpacing = 3;
// Row i starts at i * 34: 31 for the row and 3 for the gap. placeRows() divides by this to turn a
// scroll position into a row index.
constexpr int rowPitch = rowHeight + rowSpacing;
// Rows built beyond each edge of the visible part even before the list has its height.
constexpr int minimumReach = 400;

// The appearance's primary label colour: dark on light, light on dark.
QColor primary(bool dark) {
    return dark ? Qt::white : Qt::black;
}

// Multiplies the alpha the colour already has instead of replacing it, so a half-transparent
// colour at 0.25 ends at 0.125.
QColor withAlpha(QColor colour, qreal opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// A symbol drawn in a text of `pixels`: a little taller than the text's size.
int symbolSide(int pixels) {
    return pixels + 2;
}

// One piece of a button's label, laid out left to right with the others.
struct Part {
    qreal width = 0;      // natural width; for a spacer its minimum
    bool shrinks = false; // text that gives up room (cut with an ellipsis) when there is too little
    bool grows = false;   // a spacer that takes the room left over
    // Called with the box drawParts() worked out, which may be narrower than the natural width for
    // a shrinking part; left empty for a spacer.
    std::function<void(QPainter&, const QRectF&)> draw;
};

// Padding counts on both sides and spacing only between parts; qMax keeps an empty list from
// subtracting a gap. Spacers still get a gap on each side they share with a neighbour, even at
// width 0.
qreal naturalWidth(const QList<Part>& parts, qreal padding, qreal spacing) {
    qreal total = 2 * padding + spacing * qMax<qsizetype>(parts.size() - 1, 0);
    for (const Part& part : parts)
        total += part.width;
    return total;
}

// Spare room is split evenly among the spacers; a shortage is taken from the shrinking parts in
// proportion to their width. For an area 200 wide with padding 8, spacing 8 and parts of 13, 190
// (text) and 0, the natural width is 235, so room is -35 and the text is cut to 155.
void drawParts(QPainter& p, const QRectF& area, qreal padding, qreal spacing,
               const QList<Part>& parts) {
    const qreal room = area.width() - naturalWidth(parts, padding, spacing);
    qreal growers = 0, shrinkers = 0;
    for (const Part& part : parts) {
        growers += part.grows ? 1 : 0;
        shrinkers += part.shrinks ? part.width : 0;
    }
    qreal x = area.left() + padding;
    for (const Part& part : parts) {
        qreal width = part.width;
        // This part has been counted itself, so growers is at least 1 in the division. With no
        // spacer in the list the spare room simply stays empty on the right.
        if (room > 0 && part.grows)
            width += room / growers;
        else if (room < 0 && part.shrinks && shrinkers > 0)
            width = qMax<qreal>(0, width + room * part.width / shrinkers);
        if (part.draw)
            part.draw(p, QRectF(x, area.top(), width, area.height()));
        x += width + spacing;
    }
}

// The closure captures by value because it is kept in the part and runs later, at paint time, when
// the arguments are gone. The symbol is centred vertically in the row's box.
Part symbol(const QString& name, int pixels, const QColor& colour) {
    const int side = symbolSide(pixels);
    return {qreal(side), false, false, [=](QPainter& p, const QRectF& box) {
                const QRectF square(box.left(), box.center().y() - side / 2.0, side, side);
                Symbols::icon(name, colour).paint(&p, square.toAlignedRect());
            }};
}

Part text(const QString& content, const QFont& font, const QColor& colour,
          Qt::TextElideMode elide = Qt::ElideRight) {
    // The width is rounded up so that a fraction of a pixel does not cause an ellipsis at full
    // size. The text is elided again on each paint, against the box it then gets.
    const QFontMetricsF metrics(font);
    return {std::ceil(metrics.horizontalAdvance(content)), true, false,
            [=](QPainter& p, const QRectF& box) {
                p.setFont(font);
                p.setPen(colour);
                p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           QFontMetricsF(font).elidedText(content, elide, box.width()));
            }};
}

Part spacer(qreal minimum) {
    return {minimum, false, true, {}};
}

// The shortcut badge: the text in a frame 17 high, outlined at a quarter of the label colour.
Part badge(const QString& content, const QColor& colour) {
    const QFont font = Fonts::ui(10, QFont::Medium);
    // The 8 leaves 4 on each side of the text.
    const qreal width = std::ceil(QFontMetricsF(font).horizontalAdvance(content)) + 8;
    return {width, false, false, [=](QPainter& p, const QRectF& box) {
                const QRectF frame(box.left(), box.center().y() - 8.5, width, 17);
                p.setPen(QPen(withAlpha(colour, 0.25), 1));
                p.setBrush(Qt::NoBrush);
                // A pen 1 wide is centred on its path, so the inset of half a pixel keeps the
                // outline within the frame.
                p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
                p.setFont(font);
                p.setPen(colour);
                p.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, content);
            }};
}

// The first character (a whole one, also outside the basic plane) in upper case.
QString firstCharacter(const QString& text) {
    if (text.isEmpty())
        return {};
    // A character outside the basic plane takes two UTF-16 units; cutting after the first would
    // leave half a surrogate pair.
    const int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(length).toUpper();
}

} // namespace

// The conversation list's row: the title button and the archive or restore button.
class SidebarRow : public QWidget {
public:
    // Both connections use the row as their context object, so they end with it. The sidebar and
    // the chat are held by reference and must outlive the row.
    SidebarRow(ChatSidebar& sidebar, ManagerChat& chat, const QUuid& id, QWidget* parent)
        : QWidget(parent), id(id), m_sidebar(sidebar) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        title = new RailButton(this);
        title->setObjectName(QStringLiteral("conversationTitle"));
        title->setFixedHeight(31);
        title->setCheckable(true); // carries the selected state to assistive technology
        archive = new QToolButton(this);
        archive->setObjectName(QStringLiteral("archiveButton"));
        archive->setAutoRaise(true);
        archive->setFixedSize(23, 27);
        archive->setIconSize(QSize(symbolSide(12), symbolSide(12)));
        layout->addWidget(title, 1);
        layout->addWidget(archive);
        // A screen reader toggles a checkable button without clicking it, so the toggle is the
        // press; refresh() puts the mark back to what the controller chose.
        QObject::connect(title, &QAbstractButton::toggled, this, [this, &chat] {
            chat.select(this->id); // nothing for the conversation already selected
            // The button has already flipped its own mark by now. If select() led to a sync(),
            // m_selected was updated there first, so the stored values show the controller's
            // choice.
            refresh(m_title, m_selected, m_archivedList);
        });
        QObject::connect(archive, &QAbstractButton::clicked, this, [this, &chat] {
            // Archive in the recent list, restore in the archived one.
            chat.setArchived(!m_archivedList, this->id);
        });
    }

    void refresh(const QString& titleText, bool selected, bool archivedList) {
        m_title = titleText;
        m_selected = selected;
        m_archivedList = archivedList;
        const ChatSidebar::Colours colours = m_sidebar.colours();
        const bool dark = Appearance::isDark(palette());
        {
            // setChecked() would otherwise emit toggled, whose handler selects this conversation
            // and calls refresh() again.
            const QSignalBlocker quiet(title);
            title->setChecked(selected);
        }
        title->setColours(selected ? withAlpha(colours.accent, dark ? 0.13 : 0.08)
                                   : QColor(Qt::transparent),
                          Qt::transparent, primary(dark));
        title->setToolTip(PlainText::tooltip(titleText));
        title->setAccessibleName(titleText);
        // The closure reads the title and colours from the row on each paint, but the width hint
        // is worked out only here, so a new title needs another refresh().
        title->setLabel([this](QPainter& p, const QRectF& area) { drawTitle(p, area); },
                        QSize(qRound(naturalWidth(parts(), 8, 8)), 31));
        archive->setIcon(Symbols::icon(archivedList ? QStringLiteral("arrow.uturn.backward")
                                                    : QStringLiteral("archivebox"),
                                       colours.muted));
        archive->setToolTip(archivedList ? QStringLiteral("恢复到最近对话")
                                         : QStringLiteral("归档对话"));
        archive->setAccessibleName(
            (archivedList ? QStringLiteral("恢复：") : QStringLiteral("归档：")) + titleText);
    }

    const QUuid id;
    RailButton* title;
    QToolButton* archive;

private:
    // Built afresh for both measuring and painting, so the two agree on the same fonts and title.
    // The closing spacer of width 0 takes spare room and keeps the title at the left.
    QList<Part> parts() const {
        const ChatSidebar::Colours colours = m_sidebar.colours();
        return {
            symbol(m_selected ? QStringLiteral("bubble.left.fill") : QStringLiteral("bubble.left"),
                   11, m_selected ? colours.accent : colours.muted),
            text(m_title, Fonts::ui(12, m_selected ? QFont::DemiBold : QFont::Normal), colours.ink),
            spacer(0)};
    }
    void drawTitle(QPainter& p, const QRectF& area) const { drawParts(p, area, 8, 8, parts()); }

    // Asked for its colours at paint time instead of keeping a copy, so a plain repaint is enough
    // to pick up a new palette.
    ChatSidebar& m_sidebar;
    QString m_title;
    bool m_selected = false;
    bool m_archivedList = false;
};

namespace {

// The hairline above the account row: 0.75 high in the edge colour.
class Hairline : public QWidget {
public:
    Hairline(ChatSidebar& sidebar, QWidget* parent) : QWidget(parent), m_sidebar(sidebar) {
        setFixedHeight(1);
    }

protected:
    // The widget is a whole pixel high because widget sizes are integers; antialiasing is what
    // lets the fill cover only 0.75 of it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, width(), 0.75), m_sidebar.colours().edge);
    }

private:
    ChatSidebar& m_sidebar;
};

// Adding the child to the box's layout also makes the box its parent, so the caller places and
// owns only the returned wrapper.
QWidget* padded(QWidget* child, QMargins margins, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(child);
    return box;
}

} // namespace

// ---- values

ChatSidebar::Colours ChatSidebar::Colours::forAppearance(bool dark, bool increasedContrast) {
    Colours c;
    if (dark) {
        c.ink = grey(0.94);
        c.panel = rgb(0.098, 0.105, 0.12);
        c.muted = grey(0.72);
        c.accent = rgb(0.68, 0.74, 1.0);
    } else {
        c.ink = rgb(0.11, 0.12, 0.145);
        c.panel = rgb(0.933, 0.937, 0.949);
        c.muted = rgb(0.31, 0.33, 0.37);
        c.accent = rgb(0.24, 0.33, 0.72);
    }
    // The edge is the ink colour made faint, so it must be derived after ink is set; increased
    // contrast raises the alpha from 0.12 to 0.29.
    c.edge = withAlpha(c.ink, increasedContrast ? 0.29 : 0.12);
    return c;
}

ChatSidebar::AccountLabel ChatSidebar::AccountLabel::of(const std::optional<QString>& name,
                                                        const std::optional<QString>& balance) {
    AccountLabel label;
    // An empty name counts as signed out, the same as a missing one, and an empty balance is
    // treated alike. The name abc with balance 5 gives the initial A and the text 余额 5.
    const bool named = name && !name->isEmpty();
    label.initial = named ? firstCharacter(*name) : QString();
    label.name = named ? *name : QStringLiteral("登录账号");
    label.balance = balance && !balance->isEmpty() ? QStringLiteral("余额 ") + *balance
                                                   : QStringLiteral("账号与余额");
    label.accessibleName =
        named ? *name + QStringLiteral("，账号与余额") : QStringLiteral("登录 Zorvel Tamsel 账号");
    return label;
}

// Keeps the order of the incoming threads; sorting is left to whoever supplies them.
QList<ChatThread> ChatSidebar::visibleThreads(const QList<ChatThread>& threads, bool archived) {
    QList<ChatThread> shown;
    for (const ChatThread& thread : threads) {
        if (thread.archived() == archived)
            shown.append(thread);
    }
    return shown;
}

// ---- the view

ChatSidebar::ChatSidebar(ManagerModel& model, ManagerChat& chat, std::function<void()> openSettings,
                         std::function<void()> focusComposer, QWidget* parent)
    : QWidget(parent), m_model(model), m_chat(chat), m_openSettings(std::move(openSettings)),
      m_focusComposer(std::move(focusComposer)) {
    setObjectName(QStringLiteral("ChatSidebar"));
    // Must come before the connections and the sync calls, which use the widgets it creates
    // without checking them.
    build();
    // One loop works because these signals share a type, which the braced list needs. Each leads
    // to a full sync(), so the order in which they arrive does not matter.
    for (auto signal : {&ManagerChat::threadsChanged, &ManagerChat::selectedIDChanged,
                        &ManagerChat::folderChanged, &ManagerChat::quickModeChanged,
                        &ManagerChat::runningChanged})
        connect(&chat, signal, this, &ChatSidebar::sync);
    connect(&model, &ManagerModel::accountNameChanged, this, &ChatSidebar::sync);
    connect(&model, &ManagerModel::balanceChanged, this, &ChatSidebar::sync);
    syncColours();
    sync();
}

ChatSidebar::~ChatSidebar() = default;

// Worked out from the current palette on each call, so there is no cached set to keep up to date.
ChatSidebar::Colours ChatSidebar::colours() const {
    return Colours::forAppearance(Appearance::isDark(palette()));
}

// Widgets join the column from top to bottom, so the order of the addWidget() calls is the order
// on screen. Texts and colours that depend on state are left to sync() and syncColours().
void ChatSidebar::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sidePadding, 0, sidePadding, 0);
    column->setSpacing(0);

    // Brand row.
    auto* brand = new QWidget(this);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(3, 22, 0, 25);
    brandRow->setSpacing(9);
    auto* mark = new ZorvelSidebarMark(brand);
    mark->setFixedSize(29, 29);
    m_brand = PlainText::label(QStringLiteral("Zorvel Tamsel"), brand);
    QFont brandFont = Fonts::ui(18, QFont::DemiBold);
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    m_brand->setFont(brandFont);
    brandRow->addWidget(mark);
    brandRow->addWidget(m_brand, 1);
    column->addWidget(brand);

    // New conversation, also Ctrl+N while the sidebar is shown.
    m_newChat = new RailButton(this);
    m_newChat->setObjectName(QStringLiteral("newChat"));
    m_newChat->setAccessibleName(QStringLiteral("新建对话"));
    m_newChat->setFixedHeight(36);
    m_newChat->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(m_newChat, &QAbstractButton::clicked, this, [this] {
        m_chat.newChat();
        // An empty std::function would throw when called, so the callback is optional; the new
        // conversation starts either way.
        if (m_focusComposer)
            m_focusComposer();
    });
    column->addWidget(m_newChat);

    // Working folder, in project mode only.
    m_folderSection = new QWidget(this);
    auto* folder = new QVBoxLayout(m_folderSection);
    folder->setContentsMargins(0, 30, 0, 0);
    folder->setSpacing(0);
    folder->addWidget(sectionHeading(QStringLiteral("工作目录")));
    m_folder = new RailButton(m_folderSection);
    m_folder->setObjectName(QStringLiteral("folder"));
    m_folder->setFixedHeight(32);
    connect(m_folder, &QAbstractButton::clicked, this, [this] { m_chat.chooseFolder(); });
    folder->addWidget(m_folder);
    column->addWidget(m_folderSection);

    // List heading with the recent/archived switch.
    auto* heading = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 26, 0, 0);
    QWidget* title = sectionHeading(QString());
    // The heading comes back inside its padding box, so the label is looked up there; sync() gives
    // it its text.
    m_listHeading = title->findChild<QLabel*>();
    m_switch = new QPushButton(heading);
    m_switch->setObjectName(QStringLiteral("listSwitch"));
    m_switch->setFlat(true);
    m_switch->setFont(Fonts::ui(10));
    m_switch->setCursor(Qt::PointingHandCursor);
    connect(m_switch, &QPushButton::clicked, this, &ChatSidebar::toggleArchived);
    headingRow->addWidget(title);
    headingRow->addStretch(1);
    headingRow->addWidget(m_switch);
    column->addWidget(heading);

    // The conversations.
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("conversationList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, while the minimum height set in syncRows() is what
    // gives the list its scroll range.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The rows are placed by hand (placeRows()), not by a layout, so that only those near the
    // visible part need to exist.
    m_listContent = new QWidget;
    m_empty = PlainText::label(QString(), m_listContent);
    m_empty->setObjectName(QStringLiteral("emptyList"));
    m_empty->setFont(Fonts::ui(12));
    m_empty->setContentsMargins(6, 6, 0, 6);
    scroll->setWidget(m_listContent);
    // setWidget() switches the content's background fill on, so this has to come after it for the
    // panel colour to show through.
    m_listContent->setAutoFillBackground(false);
    // Both sizes matter to placeRows(): the content's width sets how wide the rows are, and the
    // viewport's height decides how many are needed.
    m_listContent->installEventFilter(this);
    scroll->viewport()->installEventFilter(this);
    // Scrolling changes which rows exist but not what they show, so rows that stay are only placed
    // again, not refreshed.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { placeRows(false); });
    column->addWidget(scroll, 1);

    // Hairline, then the account row.
    m_hairline = new Hairline(*this, this);
    column->addWidget(padded(m_hairline, QMargins(0, 0, 0, 8), this));
    auto* account = new QWidget(this);
    auto* accountRow = new QHBoxLayout(account);
    accountRow->setContentsMargins(0, 0, 0, 12);
    accountRow->setSpacing(4);
    m_account = new RailButton(account);
    m_account->setObjectName(QStringLiteral("account"));
    m_account->setFixedHeight(40);
    connect(m_account, &QAbstractButton::clicked, this, [this] { m_model.showPortal(); });
    m_settings = new RailButton(account);
    m_settings->setObjectName(QStringLiteral("openSettings"));
    m_settings->setFixedSize(28, 30);
    m_settings->setToolTip(QStringLiteral("设置"));
    m_settings->setAccessibleName(QStringLiteral("模型接入与设置"));
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        // Optional like the composer callback; without one the click does nothing.
        if (m_openSettings)
            m_openSettings();
    });
    accountRow->addWidget(m_account, 1);
    accountRow->addWidget(m_settings);
    column->addWidget(account);
}

QWidget* ChatSidebar::sectionHeading(const QString& text) {
    QLabel* label = PlainText::label(text, this);
    QFont font = Fonts::ui(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    label->setFont(font);
    label->setObjectName(QStringLiteral("sectionHeading"));
    // syncColours() finds the headings by this property, so a label without it keeps the ink
    // colour, apart from the empty-list text.
    label->setProperty("mutedText", true);
    return padded(label, QMargins(5, 0, 0, 8), this);
}

// ---- state

void ChatSidebar::toggleArchived() {
    // The choice lives only in this view; sync() then filters the threads again and swaps the
    // texts.
    m_showArchived = !m_showArchived;
    sync();
}

void ChatSidebar::sync() {
    // Safe to repeat at will is not assumed of the chat: this only reads its state. During a run
    // the controls that would change the conversation or folder are disabled, while the list
    // switch and the account button stay usable.
    const bool running = m_chat.running();
    m_newChat->setEnabled(!running);
    m_folderSection->setVisible(!m_chat.quickMode());
    m_folder->setEnabled(!running);
    m_settings->setEnabled(!running);
    // The heading names the list now shown and the switch names the one it leads to, so their
    // texts swap together.
    m_listHeading->setText(m_showArchived ? QStringLiteral("已归档") : QStringLiteral("最近对话"));
    m_switch->setText(m_showArchived ? QStringLiteral("返回最近") : QStringLiteral("已归档"));
    syncFolder();
    syncRows();
    syncAccount();
}

void ChatSidebar::syncColours() {
    const Colours c = colours();
    const bool dark = Appearance::isDark(palette());
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, c.ink);
    ink.setColor(QPalette::ButtonText, c.ink);
    ink.setColor(QPalette::Text, c.ink);
    // setPalette() sends a palette change, which brings changeEvent() back to this method; writing
    // only a differing palette ends that loop. The resolve mask is compared too because equal
    // colours may still be inherited instead of set here.
    if (ink != palette() || ink.resolveMask() != palette().resolveMask())
        setPalette(ink);
    QPalette muted = ink;
    muted.setColor(QPalette::WindowText, c.muted);
    // The search covers nested children, which is needed because the headings sit inside padding
    // boxes.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property("mutedText").toBool() || label == m_empty)
            label->setPalette(muted);
    }
    QPalette link = ink;
    link.setColor(QPalette::ButtonText, c.accent);
    m_switch->setPalette(link);

    // New conversation: light text on the ink-coloured surface (dark text in dark appearance).
    const QColor label = dark ? grey(0.09) : QColor(Qt::white);
    m_newChat->setColours(dark ? grey(0.88) : c.ink, Qt::transparent,
                          dark ? grey(0.09) : QColor(Qt::white));
    // Unlike a row's parts, these hold fixed colours captured by value, so the label must be built
    // again here whenever the palette changes.
    const QList<Part> newChatParts = {
        symbol(QStringLiteral("square.and.pencil"), 13, label),
        text(QStringLiteral("新建对话"), Fonts::ui(13, QFont::DemiBold), label),
        spacer(2),
        badge(QStringLiteral("Ctrl+N"), label),
    };
    m_newChat->setLabel(
        [newChatParts](QPainter& p, const QRectF& area) {
            drawParts(p, area, 11, 9, newChatParts);
        },
        QSize(qRound(naturalWidth(newChatParts, 11, 9)), 36));

    m_folder->setColours(dark ? withAlpha(c.ink, 0.045) : grey(1, 0.55), c.edge, primary(dark));
    m_account->setColours(Qt::transparent, Qt::transparent, primary(dark));
    m_settings->setColours(Qt::transparent, Qt::transparent, primary(dark));
    const QColor muteColour = c.muted;
    m_settings->setLabel(
        [muteColour](QPainter& p, const QRectF& area) {
            const int side = symbolSide(14);
            QRectF square(0, 0, side, side);
            square.moveCenter(area.center());
            Symbols::icon(QStringLiteral("gearshape"), muteColour)
                .paint(&p, square.toAlignedRect());
        },
        QSize(28, 30));
    // The panel fill and right edge come from paintEvent(), which reads the colours itself and
    // only needs a repaint.
    update();
}

void ChatSidebar::syncFolder() {
    const std::optional<QUrl> folder = m_chat.folder();
    const Colours c = colours();
    QString name = QStringLiteral("选择文件夹");
    QString help = QStringLiteral("选择本地项目文件夹");
    if (folder) {
        const QString path = folder->toLocalFile();
        const QString last = folder->fileName();
        // The last path component is empty for the root folder or a URL ending in a slash; the
        // whole path is shown then, so the button is never blank for such a folder.
        name = last.isEmpty() ? path : last;
        help = path;
    }
    m_folder->setToolTip(PlainText::tooltip(help));
    m_folder->setAccessibleName(name);
    // The name is elided in the middle so both its beginning and its ending stay readable; the
    // tooltip holds the full path.
    const QList<Part> parts = {
        symbol(QStringLiteral("folder"), 14, c.ink),
        text(name, Fonts::ui(12, QFont::Medium), c.ink, Qt::ElideMiddle),
        spacer(1),
        symbol(QStringLiteral("chevron.up.chevron.down"), 9, c.muted),
    };
    m_folder->setLabel(
        [parts](QPainter& p, const QRectF& area) { drawParts(p, area, 9, 9, parts); },
        QSize(qRound(naturalWidth(parts, 9, 9)), 32));
}

void ChatSidebar::syncRows() {
    // m_shown is replaced before the content's height changes, since a resize runs placeRows(),
    // which indexes this list.
    m_shown = visibleThreads(m_chat.threads(), m_showArchived);
    m_order.clear();
    for (const ChatThread& thread : std::as_const(m_shown))
        m_order.append(thread.id);
    m_empty->setText(m_showArchived ? QStringLiteral("暂无已归档对话")
                                    : QStringLiteral("暂无对话"));
    m_empty->setVisible(m_shown.isEmpty());
    const int rows = int(m_shown.size());
    // The last row has no gap below it: three rows need 3 * 34 - 3 = 99. An empty list is as high
    // as its message, which avoids a height of -3.
    m_listContent->setMinimumHeight(rows == 0 ? m_empty->sizeHint().height()
                                              : rows * rowPitch - rowSpacing);
    placeRows(true);
}

void ChatSidebar::placeRows(bool refreshAll) {
    // Only the rows of the visible part and of one screen above and below it are built; the
    // others are made when a scroll brings them near and dropped when it takes them away.
    const int top = m_scroll->verticalScrollBar()->value();
    const int seen = m_scroll->viewport()->height();
    // Before layout the viewport may have no height; the minimum of 400 then still builds rows 0
    // to 11, as 400 / 34 is 11.
    const int reach = qMax(seen, minimumReach);
    const int count = int(m_shown.size());
    // With top 1000 and a viewport 500 high, reach is 500 and the rows run from 500 / 34 = 14 to
    // 2000 / 34 = 58, cut off at the list's end. Near the top the negative result is raised to 0,
    // and with no threads last is -1, so the loop is skipped.
    const int first = qMax(0, (top - reach) / rowPitch);
    const int last = qMin(count - 1, (top + seen + reach) / rowPitch);
    const int width = m_listContent->width();
    m_empty->setGeometry(0, 0, width, m_empty->sizeHint().height());

    const std::optional<QUuid> selected = m_chat.selectedID();
    const bool running = m_chat.running();
    QHash<QUuid, SidebarRow*> kept;
    for (int i = first; i <= last; ++i) {
        const ChatThread& thread = m_shown.at(i);
        // take() removes the row from m_rows, so whatever is left there after the loop is out of
        // range or no longer listed.
        SidebarRow* row = m_rows.take(thread.id);
        const bool fresh = !row;
        if (fresh)
            row = new SidebarRow(*this, m_chat, thread.id, m_listContent);
        // A new row has no content yet and must be filled even during a scroll; an existing one is
        // touched only when the state may have changed.
        if (fresh || refreshAll) {
            row->refresh(thread.title, selected == thread.id, m_showArchived);
            row->setEnabled(!running); // the whole row, title and archive button
        }
        // As wide as the list: a long title gives up room, never the archive button.
        row->setGeometry(0, i * rowPitch, width, rowHeight);
        // A child created after its parent was shown stays hidden until it is shown explicitly.
        row->show();
        kept.insert(thread.id, row);
    }
    // Rows no longer built go once the event that removed them (perhaps their own click) is over.
    for (SidebarRow* gone : std::as_const(m_rows)) {
        // Deletion waits for the event loop, so the row is hidden at once to keep it from being
        // seen in its old place.
        gone->hide();
        gone->deleteLater();
    }
    // Assigned only after the leftovers were handled; from here on the map holds just the rows
    // that are built, and the dropped ones can no longer be looked up.
    m_rows = kept;
}

bool ChatSidebar::eventFilter(QObject* watched, QEvent* event) {
    // Only reacts to the resize; the event then goes on to its widget as usual, since the base
    // filter's result is returned.
    if (event->type() == QEvent::Resize &&
        (watched == m_listContent || (m_scroll && watched == m_scroll->viewport())))
        placeRows(false);
    return QWidget::eventFilter(watched, event);
}

void ChatSidebar::syncAccount() {
    const AccountLabel label = accountLabel();
    const Colours c = colours();
    const bool dark = Appearance::isDark(palette());
    m_account->setAccessibleName(label.accessibleName);
    // The balance is drawn inside the button; a screen reader reads it from the description.
    m_account->setAccessibleDescription(label.balance);
    const QFont nameFont = Fonts::ui(12, QFont::DemiBold);
    const QFont balanceFont = Fonts::ui(10);
    // The wider of the two lines sets the width, so neither is cut at the natural size.
    const qreal linesWidth =
        std::ceil(qMax(QFontMetricsF(nameFont).horizontalAdvance(label.name),
                       QFontMetricsF(balanceFont).horizontalAdvance(label.balance)));
    const Part avatar{
        31, false, false, [=](QPainter& p, const QRectF& box) {
            QRectF circle(0, 0, 31, 31);
            circle.moveCenter(QPointF(box.left() + 15.5, box.center().y()));
            p.setPen(Qt::NoPen);
            p.setBrush(dark ? withAlpha(c.ink, 0.08) : grey(1, 0.7));
            p.drawEllipse(circle);
            p.setPen(QPen(c.edge, 0.75));
            p.setBrush(Qt::NoBrush);
            // Half the pen's width of 0.75 is taken off each side, which keeps the outline inside
            // the filled circle.
            p.drawEllipse(circle.adjusted(0.375, 0.375, -0.375, -0.375));
            // AccountLabel::of() leaves the initial empty when there is no name, so the person
            // symbol stands for the signed-out state.
            if (label.initial.isEmpty()) {
                const int side = symbolSide(12);
                QRectF square(0, 0, side, side);
                square.moveCenter(circle.center());
                Symbols::icon(QStringLiteral("person"), c.ink).paint(&p, square.toAlignedRect());
            } else {
                p.setFont(nameFont);
                p.setPen(c.ink);
                p.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, label.initial);
            }
        }};
    // Both lines form one shrinking part, so they give up room together and are elided separately.
    // Their joint height, with a gap of 2, is centred in the button.
    const Part lines{linesWidth, true, false, [=](QPainter& p, const QRectF& box) {
                         const QFontMetricsF top(nameFont), bottom(balanceFont);
                         const qreal height = top.height() + 2 + bottom.height();
                         const qreal y = box.center().y() - height / 2;
                         p.setFont(nameFont);
                         p.setPen(c.ink);
                         p.drawText(QRectF(box.left(), y, box.width(), top.height()),
                                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                    top.elidedText(label.name, Qt::ElideRight, box.width()));
                         p.setFont(balanceFont);
                         p.setPen(c.muted);
                         p.drawText(
                             QRectF(box.left(), y + top.height() + 2, box.width(), bottom.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             bottom.elidedText(label.balance, Qt::ElideRight, box.width()));
                     }};
    const QList<Part> parts = {avatar, lines, spacer(0)};
    // The natural width is 55 plus the text: 8 of padding, two gaps of 8 and the avatar's 31.
    m_account->setLabel(
        [parts](QPainter& p, const QRectF& area) { drawParts(p, area, 4, 8, parts); },
        QSize(qRound(naturalWidth(parts, 4, 8)), 40));
}

ChatSidebar::AccountLabel ChatSidebar::accountLabel() const {
    return AccountLabel::of(m_model.accountName(), m_model.balance());
}

// ---- access

QAbstractButton* ChatSidebar::newChatButton() const {
    return m_newChat;
}
QAbstractButton* ChatSidebar::folderButton() const {
    return m_folder;
}
QAbstractButton* ChatSidebar::listSwitch() const {
    return m_switch;
}
QAbstractButton* ChatSidebar::accountButton() const {
    return m_account;
}
QAbstractButton* ChatSidebar::settingsButton() const {
    return m_settings;
}

// Lists the conversations in the current list, including those whose rows are not built at the
// moment.
QList<QUuid> ChatSidebar::rowIDs() const {
    return m_order;
}

// Null for an unknown conversation and also for a listed one too far from the visible part to have
// a widget, so callers must check.
QWidget* ChatSidebar::row(const QUuid& id) const {
    return m_rows.value(id);
}

QAbstractButton* ChatSidebar::titleButton(const QUuid& id) const {
    SidebarRow* row = m_rows.value(id);
    return row ? row->title : nullptr;
}

QAbstractButton* ChatSidebar::archiveButton(const QUuid& id) const {
    SidebarRow* row = m_rows.value(id);
    return row ? row->archive : nullptr;
}

QString ChatSidebar::emptyText() const {
    // isHidden() tells whether the label itself was hidden, so the answer is right even before the
    // window is shown, when isVisible() would be false.
    return m_empty->isHidden() ? QString() : m_empty->text();
}

// ---- drawing

void ChatSidebar::paintEvent(QPaintEvent*) {
    const Colours c = colours();
    QPainter p(this);
    p.fillRect(rect(), c.panel);
    // Needed only for the edge, which is 0.75 wide and lies over the panel fill at the right.
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(width() - 0.75, 0, 0.75, height()), c.edge);
}

void ChatSidebar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // Colours go first, then sync() rebuilds the folder, row and account faces, which keep
        // copies that syncColours() does not replace.
        syncColours();
        sync();
    }
    QWidget::changeEvent(event);
}
