/*
 * Builds a row of starter cards once and refills it whenever the mode, the running state or the
 * palette changes. The texts come from one table per mode, and a card is tied to its entry only by
 * its index, so the same button serves both modes. A click looks up the entry for the mode at that
 * moment and hands its draft to the chat. While a turn runs the buttons are disabled, with the
 * labels dimmed through their palettes and the icons redrawn in a weaker ink.
 */
#include "ChatSuggestions.h"

#include "Appearance.h"
#include "ChatColors.h"
#include "ChatFrame.h"
#include "ChatView.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "PlainText.h"
#include "StudioHover.h"
#include "Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int iconPixels = 15;

// The line between two cards: 0.5 wide and 29 tall.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedSize(1, 29);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The widget is a whole pixel wide but only half of it is filled. Antialiasing turns that
        // into a half-strength line at scale 1, and into one full device pixel at scale 2.
        p.fillRect(QRectF(0, 0, 0.5, height()), ChatColors::of(this).divider);
    }
};

// A label colour that a disabled card dims.
QPalette inked(QPalette palette, const QColor& colour) {
    // Only the Disabled group gets the weaker colour, its opacity multiplied by 0.45, so 0.8
    // becomes 0.36. The labels are children of the button and are disabled along with it, so they
    // switch colour without further code.
    QColor dimmed = colour;
    dimmed.setAlphaF(dimmed.alphaF() * 0.45f);
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    return palette;
}

} // namespace

// Both lists need an entry for each card the constructor builds, because sync and use index them
// by card position without a range check. The quick drafts end in a line break so that the user's
// own text can follow, while the project drafts are complete requests.
QList<ChatSuggestions::Starter> ChatSuggestions::starters(bool quick) {
    if (quick)
        return {
            {QStringLiteral("润色文字"), QStringLiteral("改进表达与语气"), QStringLiteral("pencil"),
             QStringLiteral("请润色以下文字：\n")},
            {QStringLiteral("翻译文本"), QStringLiteral("中英互译"),
             QStringLiteral("text.magnifyingglass"), QStringLiteral("请将以下内容翻译成英文：\n")},
            {QStringLiteral("提炼重点"), QStringLiteral("提取摘要与待办"),
             QStringLiteral("doc.text"), QStringLiteral("请从以下内容提炼重点和待办事项：\n")},
        };
    return {
        {QStringLiteral("梳理项目"), QStringLiteral("查看结构与入口"), QStringLiteral("folder"),
         QStringLiteral("梳理这个项目的目录结构和主要入口。")},
        {QStringLiteral("审阅改动"), QStringLiteral("定位风险与遗漏"),
         QStringLiteral("text.magnifyingglass"),
         QStringLiteral("审阅最近的改动，指出风险和遗漏。")},
        {QStringLiteral("整理文档"), QStringLiteral("提取摘要与待办"), QStringLiteral("doc.text"),
         QStringLiteral("阅读项目中的文档，提取工作摘要和待办事项。")},
    };
}

ChatSuggestions::ChatSuggestions(ChatView& view, QWidget* parent) : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ChatSuggestions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ChatFrame::starterSpacing);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
        // The card is filled in as a local value and copied into the list at the end of the round.
        // The struct holds only pointers, so the copy refers to the same widgets, which their Qt
        // parents own.
        Card built{};
        Card* card = &built;
        card->button = new StudioHover(this);
        card->button->setObjectName(QStringLiteral("starterCard"));
        card->button->setMinimumHeight(49);
        card->button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QHBoxLayout* label = card->button->label();
        label->setContentsMargins(5, 0, 5, 0);
        label->setSpacing(10);
        card->icon = new QLabel(card->button);
        card->icon->setFixedSize(28, 31);
        card->icon->setAlignment(Qt::AlignCenter);
        label->addWidget(card->icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        card->title = PlainText::label(QString(), card->button);
        card->title->setFont(Fonts::ui(13, QFont::DemiBold));
        card->detail = PlainText::label(QString(), card->button);
        card->detail->setFont(Fonts::ui(11));
        // Equal stretches above and below keep title and detail together in the middle of a card
        // that is taller than its text.
        texts->addStretch(1);
        texts->addWidget(card->title);
        texts->addWidget(card->detail);
        texts->addStretch(1);
        label->addLayout(texts, 1);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        // The draft is looked up only then, so no connection has to change with the mode.
        connect(card->button, &QAbstractButton::clicked, this, [this, i] { use(i); });
        m_cards.append(built);
        row->addWidget(card->button, 1);
    }
    ManagerChat& chat = view.chat();
    connect(&chat, &ManagerChat::quickModeChanged, this, &ChatSuggestions::sync);
    connect(&chat, &ManagerChat::runningChanged, this, &ChatSuggestions::sync);
    // The labels were created empty; this first call gives them their texts, colours and icons.
    sync();
}

QList<QAbstractButton*> ChatSuggestions::cards() const {
    QList<QAbstractButton*> buttons;
    for (const Card& card : m_cards)
        buttons.append(card.button);
    return buttons;
}

void ChatSuggestions::sync() {
    const QList<Starter> texts = starters(m_view.chat().quickMode());
    const ChatColors colours = ChatColors::of(this);
    const bool running = m_view.chat().running();
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const Card* card = &m_cards.at(i);
        const Starter& starter = texts.at(i);
        card->title->setText(starter.title);
        card->detail->setText(starter.detail);
        card->title->setPalette(inked(card->title->palette(), colours.strongForeground));
        card->detail->setPalette(inked(card->detail->palette(), colours.mutedForeground));
        QColor ink = colours.mutedForeground;
        // A pixmap has no palette groups to switch between, so the icon is dimmed by hand with the
        // same factor as the disabled labels.
        if (running)
            ink.setAlphaF(ink.alphaF() * 0.45f);
        // The icon is rendered for the screen's pixel ratio, so 15 logical pixels become 30 device
        // pixels at scale 2 and stay sharp.
        card->icon->setPixmap(Symbols::icon(starter.icon, ink)
                                  .pixmap(QSize(iconPixels, iconPixels), devicePixelRatioF()));
        card->button->setAccessibleName(starter.title);
        card->button->setAccessibleDescription(starter.detail);
        card->button->setEnabled(!running);
    }
}

void ChatSuggestions::use(int index) {
    // The draft is replaced whole; the editor takes the focus; nothing is sent.
    m_view.chat().setDraft(starters(m_view.chat().quickMode()).at(index).draft);
    m_view.focusStep();
}

void ChatSuggestions::changeEvent(QEvent* event) {
    // Label colours and icon pixmaps are fixed when sync runs, so a new palette needs another run.
    // The palettes that sync sets belong to the child labels, so they do not bring this widget
    // back here.
    if (event->type() == QEvent::PaletteChange)
        sync();
    QWidget::changeEvent(event);
}
