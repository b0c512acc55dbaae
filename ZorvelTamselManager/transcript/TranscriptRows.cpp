/*
 * Builds the row for a chat entry: a bubble at the right for the user, a header with a Markdown
 * body for an answer, a symbol with text for activity and errors. In each, `setText` replaces the
 * content and reports that the size may have changed, `heightForWidth` answers what the row needs,
 * and a resize places the parts. User and notice rows use one text width for measuring, layout and
 * painting, so these agree on where lines wrap. An answer's body is different: it gets its new
 * frame only from `settle` or a new row size.
 */
#include "TranscriptRows.h"

#include "TranscriptPainting.h"
#include "Fonts.h"
#include "Symbols.h"
#include "TranscriptBlock.h"
#include "TranscriptColors.h"
#include "TranscriptMarkdown.h"
#include "TranscriptText.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

namespace {

// The user's bubble.
constexpr int bubbleLeadingSpace = 42;
constexpr int bubbleSideInset = 16;
constexpr int bubbleTopInset = 12;
constexpr qreal bubbleRadius = 16;
// An answer: header, then the body.
constexpr int assistantSpacing = 11;
constexpr int assistantHeaderSpacing = 7;
constexpr int assistantSymbol = 11;
// Activity and error lines.
constexpr int lineSpacing = 9;
constexpr int activitySymbol = 11;
constexpr int errorSymbol = 14;
constexpr int errorInset = 12;
constexpr qreal errorRadius = 10;

TranscriptText* plainLabel(QWidget* parent, const QFont& font, int spacing) {
    auto* text = new TranscriptText(TranscriptText::Source::plain, parent);
    text->setFont(font);
    text->setLineSpacing(spacing);
    return text;
}

// The symbol centred on the first line of `text`, whose top is at `top`.
QRect symbolBeside(const TranscriptText* text, int top, int side) {
    const int line = QFontMetrics(text->font()).height();
    return {0, top + (line - side) / 2, side, side};
}

// The bubble keeps to the right edge and is as wide as its text needs, up to the row's width less
// the space kept free on the left. Longer text wraps and makes the row taller instead.
class UserRow : public TranscriptRow {
public:
    UserRow(const QString& text, QWidget* parent) : TranscriptRow(ChatEntry::Role::user, parent) {
        m_text = plainLabel(this, Fonts::ui(15), 5);
        m_text->setObjectName(QStringLiteral("userText"));
        setText(text);
    }

    void setText(const QString& text) override {
        m_text->setSource(text);
        m_text->setAccessibleName(QStringLiteral("你，") + text);
        // The parts are also laid out at once, because new text that leaves the row's size as it
        // was brings no resize event.
        updateGeometry();
        layoutParts();
    }
    TranscriptText* plainText() const override { return m_text; }

    int heightForWidth(int width) const override {
        return m_text->heightForWidth(textWidth(width)) + 2 * bubbleTopInset;
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutParts(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(bubbleRect()), bubbleRadius, bubbleRadius);
        p.fillPath(bubble, TranscriptColors::of(this).userBubble);
    }

private:
    int textWidth(int width) const {
        // A row 400 wide leaves 400 - 42 - 32 = 326 for the text. The floor of 1 keeps the width
        // positive while the row is still narrow or has no size.
        const int room = std::max(1, width - bubbleLeadingSpace - 2 * bubbleSideInset);
        return std::min(m_text->naturalWidth(), room);
    }

    QRect bubbleRect() const {
        const int w = textWidth(width()) + 2 * bubbleSideInset;
        return {width() - w, 0, w, height()};
    }

    void layoutParts() {
        const QRect bubble = bubbleRect();
        m_text->setGeometry(
            bubble.adjusted(bubbleSideInset, bubbleTopInset, -bubbleSideInset, -bubbleTopInset));
        // The bubble is painted by the row, not by the label, and its width can change while the
        // row's size stays the same.
        update();
    }

    TranscriptText* m_text;
};

class AssistantRow : public TranscriptRow {
public:
    AssistantRow(const QString& text, std::function<void(const QString&)> openLink, QWidget* parent)
        : TranscriptRow(ChatEntry::Role::assistant, parent) {
        // A growing answer only needs its new part drawn (a new width redraws it all). That takes
        // an opaque row: a transparent one would have everything under it drawn again.
        setAttribute(Qt::WA_StaticContents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_name = new QLabel(QStringLiteral("Zorvel Tamsel"), this);
        m_name->setTextFormat(Qt::PlainText);
        m_name->setFont(Fonts::ui(12, QFont::DemiBold));
        m_body = new TranscriptMarkdown(std::move(openLink), this);
        setText(text);
    }

    void setText(const QString& text) override {
        // The body compares the new list with the one it holds and skips blocks that stayed equal.
        m_body->setBlocks(m_blocks.update(text));
        // The body takes its new height when the transcript gives the row its new one, after
        // scrolling: growing before the scroll would spoil moving what is already drawn.
        updateGeometry();
    }
    TranscriptMarkdown* markdown() const override { return m_body; }

    void settle() override {
        // The frame comes first, since the body places its blocks for the width and visible part
        // it has at that time. The second call is still needed when the frame did not change:
        // block contents may have.
        layoutParts();
        m_body->settle();
    }

    int heightForWidth(int width) const override {
        // Although const, this can create block views, because the body builds those it needs for
        // measuring.
        return headerHeight() + assistantSpacing + m_body->heightForWidth(width);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        if (event->oldSize().width() != width())
            update();
        layoutParts();
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        // Qt does not clear the background of an opaque widget, so each exposed area is filled
        // before the symbol goes on top.
        for (const QRect& area : event->region())
            TranscriptPainting::fillTall(p, area, TranscriptColors::of(this).background);
        const QRect symbol(0, (headerHeight() - assistantSymbol) / 2, assistantSymbol,
                           assistantSymbol);
        Symbols::icon(QStringLiteral("waveform.path"), TranscriptColors::of(this).assistantMark)
            .paint(&p, symbol);
    }

private:
    // Taken from the name's font rather than its frame, so it holds before the first layout.
    // Measuring, painting and layout must all use it, or the body would drift from the height
    // reported.
    int headerHeight() const { return QFontMetrics(m_name->font()).height(); }

    void layoutParts() {
        const int header = headerHeight();
        const int nameX = assistantSymbol + assistantHeaderSpacing;
        m_name->setGeometry(nameX, 0, std::max(0, width() - nameX), header);
        const int bodyTop = header + assistantSpacing;
        // The height is the measured one, not what the row has left, so a row that has not grown
        // yet does not squeeze its blocks.
        const QRect body(0, bodyTop, width(), m_body->heightForWidth(width()));
        if (m_body->geometry() != body)
            m_body->setGeometry(body);
    }

    QLabel* m_name;
    TranscriptMarkdown* m_body;
    TranscriptBlockStream m_blocks; // a streamed answer is not parsed from the start each time
};

// An activity line and an error box: a symbol before the text, as wide as their content.
class NoticeRow : public TranscriptRow {
public:
    NoticeRow(ChatEntry::Role role, const QString& text, QWidget* parent)
        : TranscriptRow(role, parent) {
        const bool error = role == ChatEntry::Role::error;
        // Inset and symbol side have no initial values, and `setText` below already lays out with
        // them, so they are set first.
        m_inset = error ? errorInset : 0;
        m_symbolSide = error ? errorSymbol : activitySymbol;
        m_text = plainLabel(this, Fonts::ui(error ? 13 : 12), error ? 3 : 0);
        m_text->setObjectName(error ? QStringLiteral("errorText") : QStringLiteral("activityText"));
        applyColours();
        setText(text);
    }

    void setText(const QString& text) override {
        m_text->setSource(text);
        updateGeometry();
        layoutParts();
    }
    TranscriptText* plainText() const override { return m_text; }

    int heightForWidth(int width) const override {
        return m_text->heightForWidth(textWidth(width)) + 2 * m_inset;
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutParts(); }

    void changeEvent(QEvent* event) override {
        // The label's colours are set explicitly and would not follow a new appearance by
        // themselves. Colours used in `paintEvent` need no such step, as they are looked up at
        // each drawing.
        if (event->type() == QEvent::PaletteChange)
            applyColours();
        TranscriptRow::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        const TranscriptColors colours = TranscriptColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool error = role() == ChatEntry::Role::error;
        if (error) {
            QPainterPath box;
            box.addRoundedRect(QRectF(0, 0, contentWidth(width()), height()), errorRadius,
                               errorRadius);
            p.fillPath(box, colours.errorBackground);
        }
        const QRect symbol = symbolBeside(m_text, m_inset, m_symbolSide).translated(m_inset, 0);
        Symbols::icon(error ? QStringLiteral("exclamationmark.triangle")
                            : QStringLiteral("terminal"),
                      error ? colours.errorSymbol : colours.secondary)
            .paint(&p, symbol);
    }

private:
    int textWidth(int width) const {
        const int room = std::max(1, width - 2 * m_inset - m_symbolSide - lineSpacing);
        return std::min(m_text->naturalWidth(), room);
    }

    // Adds back what `textWidth` took off, so the error box ends one inset after its text: a text
    // 100 wide gives 100 + 24 + 14 + 9 = 147.
    int contentWidth(int width) const {
        return textWidth(width) + 2 * m_inset + m_symbolSide + lineSpacing;
    }

    void layoutParts() {
        // The text starts where symbol and gap end; its height is held at zero while the row is
        // lower than its two insets.
        m_text->setGeometry(m_inset + m_symbolSide + lineSpacing, m_inset, textWidth(width()),
                            std::max(0, height() - 2 * m_inset));
        update();
    }

    void applyColours() {
        if (role() != ChatEntry::Role::activity)
            return;
        // The whole activity line is secondary.
        QPalette palette = m_text->palette();
        // Read from the row's palette, because the label's own text colours are the ones replaced
        // here.
        const QColor secondary = TranscriptColors::of(this).secondary;
        if (palette.color(QPalette::WindowText) == secondary)
            return;
        palette.setColor(QPalette::WindowText, secondary);
        palette.setColor(QPalette::Text, secondary);
        m_text->setPalette(palette);
    }

    TranscriptText* m_text;
    int m_inset;
    int m_symbolSide;
};

// Average advance of a character in a font of `pixels`: wide for CJK, narrow otherwise.
qreal advance(QChar c, int pixels) {
    // The CJK blocks start at U+2E80. At 15 pixels such a character counts 15 and a Latin letter
    // 8.25. A character stored as two surrogates counts as two wide ones.
    return c.unicode() >= 0x2E80 ? pixels : 0.55 * pixels;
}

} // namespace

TranscriptRow::TranscriptRow(ChatEntry::Role role, QWidget* parent)
    : QWidget(parent), m_role(role) {
    setObjectName(QStringLiteral("TranscriptRow"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells a layout that the height depends on the width given, as it does for wrapped text.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TranscriptRow* TranscriptRow::make(const ChatEntry& entry,
                                   std::function<void(const QString&)> openLink, QWidget* parent) {
    // Without a default label, a compiler that checks enum switches can point here when a role is
    // added.
    switch (entry.role) {
    case ChatEntry::Role::user:
        return new UserRow(entry.text, parent);
    case ChatEntry::Role::assistant:
        return new AssistantRow(entry.text, std::move(openLink), parent);
    case ChatEntry::Role::activity:
    case ChatEntry::Role::error:
        break;
    }
    return new NoticeRow(entry.role, entry.text, parent);
}

// Guesses a height from the text alone, with no widget built and no font measured. Word breaks are
// ignored and Markdown counts as raw characters, so the real height can differ. For a user text of
// 100 CJK characters at width 400, the room is 326 and 1500 / 326 rounds up to 5 lines, giving 5 *
// 27 + 24 = 159.
int TranscriptRow::estimatedHeight(ChatEntry::Role role, const QString& text, int width) {
    int pixels = 15, lineHeight = 27, extra = 0, room = width;
    switch (role) {
    case ChatEntry::Role::user:
        room -= bubbleLeadingSpace + 2 * bubbleSideInset;
        extra = 2 * bubbleTopInset;
        break;
    case ChatEntry::Role::assistant:
        extra = 18 + assistantSpacing;
        break;
    case ChatEntry::Role::activity:
        pixels = 12;
        lineHeight = 18;
        room -= activitySymbol + lineSpacing;
        break;
    case ChatEntry::Role::error:
        pixels = 13;
        lineHeight = 22;
        room -= 2 * errorInset + errorSymbol + lineSpacing;
        extra = 2 * errorInset;
        break;
    }
    // Subtracting the insets can take a narrow width to zero or below, which must not reach the
    // divisions.
    room = std::max(room, 40);
    int lines = 0;
    qreal line = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            // An empty line still takes up one line.
            lines += std::max(1, int(std::ceil(line / room)));
            line = 0;
        } else {
            line += advance(c, pixels);
        }
    }
    // The last line has no newline to close it and is counted here, so empty text comes out as one
    // line.
    lines += std::max(1, int(std::ceil(line / room)));
    return lines * lineHeight + extra;
}
