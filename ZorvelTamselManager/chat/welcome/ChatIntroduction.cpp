/*
 * Draws the welcome banner in stacked layers: the widget itself paints the dark base and the
 * picture, a ribbon child stands in when there is no picture, and a transparent child on top
 * paints the shade and the text. The text block is measured from the bottom edge upwards, so the
 * wrapped subtitle decides where the title goes. Title and subtitle are worked out from the chat
 * again at each paint, which leaves sync only the accessible texts and the repaint of both layers.
 * Each resize places the children again and keeps the text on top.
 */
#include "ChatIntroduction.h"

#include "Appearance.h"
#include "ChatView.h"
#include "Fonts.h"
#include "ManagerChat.h"
#include "ZorvelRibbon.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr qreal ribbonShare = 0.45; // of the banner's width, at its trailing edge

// `text` broken into lines of at most `width`, between words where it can and anywhere else.
QStringList wrap(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's start and length are read, because setting it is
        // what breaks the text.
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

// `text` with all but `keep` characters taken out of its middle, marked by an ellipsis; a
// character outside the basic plane is kept or taken whole.
QString shortened(const QString& text, qsizetype keep) {
    // An odd count gives the extra character to the head: keep 5 takes 3 from the front and 2 from
    // the back. The count must not exceed the text's length, or the lookups below leave the text.
    qsizetype head = (keep + 1) / 2;
    qsizetype tail = keep / 2;
    // A head ending in a high surrogate, or a tail starting with a low one, would hold half a
    // character. Dropping that half means the result can hold one or two code units fewer than
    // asked for.
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QStringLiteral("…") + text.right(tail);
}

} // namespace

// The shade and the text block, laid over the picture layer; it takes no clicks.
class BannerText : public QWidget {
public:
    explicit BannerText(ChatIntroduction& banner) : QWidget(&banner), m_banner(banner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The shade fades from 23 percent black at the left edge to nothing at the middle, so it
        // ends without a visible border.
        QLinearGradient shade(QPointF(0, 0), QPointF(width() / 2.0, 0));
        shade.setColorAt(0, Appearance::grey(0, 0.23));
        shade.setColorAt(1, Appearance::grey(0, 0));
        p.fillRect(QRectF(0, 0, width() / 2.0, height()), shade);

        const QRectF title = m_banner.titleRect();
        p.setFont(m_banner.titleFont());
        p.setPen(Qt::white);
        p.drawText(title, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                   QFontMetricsF(m_banner.titleFont())
                       .elidedText(m_banner.title(), Qt::ElideRight, title.width()));

        const QFont font = ChatIntroduction::subtitleFont();
        const QFontMetricsF metrics(font);
        p.setFont(font);
        p.setPen(Appearance::grey(1, 0.84));
        // The rectangle is cut to the height of one line and then stepped down by the line
        // spacing, the same measures subtitleRect uses for its height, so the last line ends at
        // the block's bottom.
        QRectF line = m_banner.subtitleRect();
        line.setHeight(metrics.height());
        for (const QString& text : m_banner.subtitleLines()) {
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            line.translate(0, metrics.lineSpacing());
        }
    }

private:
    ChatIntroduction& m_banner;
};

ChatIntroduction::ChatIntroduction(ChatView& view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("ChatIntroduction"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (!ChatView::artwork())
        m_ribbon = new ZorvelRibbon(true, this); // the night colours in either appearance
    // The text layer has to exist before sync runs below, since sync and setCompact use it without
    // a null check.
    m_text = new BannerText(*this);
    connect(&view.chat(), &ManagerChat::quickModeChanged, this, &ChatIntroduction::sync);
    connect(&view.chat(), &ManagerChat::folderChanged, this, &ChatIntroduction::sync);
    sync();
}

ChatIntroduction::Metrics ChatIntroduction::metrics(bool compact) {
    // The values are positional and follow the struct's order: here 9 is the spacing, 216 the
    // maximum width, 22 the leading inset, 23 the bottom inset and 34 the title size.
    if (compact)
        return {9, 216, 22, 23, 34};
    return {11, 318, 32, 31, 43};
}

void ChatIntroduction::setCompact(bool compact) {
    if (m_compact == compact)
        return;
    m_compact = compact;
    // A repaint of both layers is enough, because the banner's height depends on its width alone
    // and the text rectangles are computed while painting.
    update();
    m_text->update();
}

QString ChatIntroduction::title() const {
    return m_view.chat().quickMode() ? QStringLiteral("直接问模型") : QStringLiteral("开始新任务");
}

QString ChatIntroduction::subtitle() const {
    const ManagerChat& chat = m_view.chat();
    if (chat.quickMode())
        return QStringLiteral("用当前模型处理文字、翻译或日常问题。");
    if (const std::optional<QUrl> folder = chat.folder()) {
        const QString path = folder->toLocalFile();
        const QString name = QFileInfo(path).fileName();
        // A path without a last component, such as "/", has an empty file name, so the whole path
        // is shown instead; "/work/app" shows "app".
        return QStringLiteral("当前项目 · ") + (name.isEmpty() ? path : name);
    }
    return QStringLiteral("选择项目，写下今天要完成的事。");
}

QFont ChatIntroduction::titleFont() const {
    return Fonts::serif(metrics(m_compact).titleSize, QFont::DemiBold);
}

QFont ChatIntroduction::subtitleFont() {
    return Fonts::ui(13);
}

QStringList ChatIntroduction::fitLines(const QString& text, const QFont& font, qreal width,
                                       int lines) {
    const QStringList whole = wrap(text, font, width);
    if (whole.size() <= lines)
        return whole;
    // The most characters that still fit, found by halving.
    qsizetype low = 0;
    // The whole text is already known not to fit, so at least one character has to go.
    qsizetype high = text.size() - 1;
    while (low < high) {
        // Rounding up keeps the loop moving: with low 3 and high 4 the middle is 4, so either low
        // becomes 4 or high becomes 3. Rounding down would give 3 again and never end when 3 fits.
        const qsizetype middle = (low + high + 1) / 2;
        if (wrap(shortened(text, middle), font, width).size() <= lines)
            low = middle;
        else
            high = middle - 1;
    }
    return wrap(shortened(text, low), font, width);
}

QStringList ChatIntroduction::subtitleLines() const {
    return fitLines(subtitle(), subtitleFont(), textWidth(), 2);
}

qreal ChatIntroduction::textWidth() const {
    const Metrics m = metrics(m_compact);
    // A banner 200 wide in the compact size leaves 200 - 22 = 178 for the text, while a wide one
    // stops at 216. The floor of 1 keeps the wrapping width positive before the banner has a real
    // size.
    return qMax<qreal>(1, qMin<qreal>(m.maxWidth, width() - m.leading));
}

QRectF ChatIntroduction::subtitleRect() const {
    const Metrics m = metrics(m_compact);
    const QFontMetricsF font(subtitleFont());
    const qsizetype count = subtitleLines().size();
    // The first line counts with its full height and each further one with the line spacing, so
    // two lines take one height plus one spacing.
    const qreal height = count > 0 ? font.height() + (count - 1) * font.lineSpacing() : 0;
    return {qreal(m.leading), this->height() - m.bottom - height, textWidth(), height};
}

QRectF ChatIntroduction::titleRect() const {
    const Metrics m = metrics(m_compact);
    const qreal height = QFontMetricsF(titleFont()).height();
    // The title stands on the subtitle's top, so a second subtitle line pushes it up by one line
    // spacing.
    return {qreal(m.leading), subtitleRect().top() - m.spacing - height, textWidth(), height};
}

int ChatIntroduction::heightForWidth(int width) const {
    return qRound(width / 3.0);
}

QSize ChatIntroduction::sizeHint() const {
    return {800, heightForWidth(800)};
}

void ChatIntroduction::sync() {
    setAccessibleName(title());
    setAccessibleDescription(subtitle());
    update();
    m_text->update();
}

void ChatIntroduction::place() {
    if (m_ribbon) {
        // At a width of 800 the ribbon is 360 wide and starts at x 440.
        const int share = qRound(width() * ribbonShare);
        m_ribbon->setGeometry(width() - share, 0, share, height());
    }
    m_text->setGeometry(rect());
    m_text->raise();
}

void ChatIntroduction::resizeEvent(QResizeEvent* event) {
    place();
    QWidget::resizeEvent(event);
}

void ChatIntroduction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Appearance::rgb(0.052, 0.065, 0.095));
    if (const std::optional<QImage>& artwork = ChatView::artwork()) {
        // Fills the banner, its own proportions kept; what overflows is cut off.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Expanding covers the banner in both directions: a 1000 by 500 picture in a 600 by 200
        // banner becomes 600 by 300, and centring it cuts 50 from the top and the bottom.
        const QSizeF scaled =
            QSizeF(artwork->size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(0, 0), scaled);
        target.moveCenter(QRectF(rect()).center());
        p.setClipRect(rect());
        p.drawImage(target, *artwork);
    }
}
