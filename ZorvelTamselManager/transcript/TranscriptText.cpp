/*
 * Turns a source string into rich text for a QLabel and remembers its measurements. setSource and
 * setLineSpacing store their value and call render, which builds the HTML, clears the cached
 * widths and hands the result to setText. heightForWidth and naturalWidth fill the caches when
 * asked, and a font change clears them again. With a backdrop other than transparent, paintEvent
 * fills the exposed area before the label draws its text.
 */
#include "TranscriptText.h"

#include "TranscriptPainting.h"
#include "InlineMarkdown.h"
#include "TranscriptColors.h"

#include <QEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QTextDocument>

namespace {

// Escaping keeps the text from being read as markup, and the span's style keeps its spaces and
// line breaks. With pre-wrap long lines may also break to fit the width; with pre they may not.
QString escapedPlain(const QString& text, bool wraps) {
    return (wraps ? QStringLiteral("<span style=\"white-space:pre-wrap\">")
                  : QStringLiteral("<span style=\"white-space:pre\">")) +
           InlineMarkdown::escaped(text) + QStringLiteral("</span>");
}

} // namespace

TranscriptText::TranscriptText(Source source, QWidget* parent, Wrap wrap)
    : QLabel(parent), m_kind(source), m_wrap(wrap) {
    setTextFormat(Qt::RichText);
    setWordWrap(wrap == Wrap::words);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A clicked link is reported through linkActivated instead of being opened by the label
    // itself.
    setOpenExternalLinks(false);
    setTextInteractionFlags(source == Source::markdown
                                ? Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                : Qt::TextSelectableByMouse);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TranscriptText::setSource(const QString& text) {
    // The second test lets a first call with an empty string through: it equals the initial
    // m_source, yet nothing has been rendered.
    if (text == m_source && !this->text().isEmpty())
        return;
    m_source = text;
    render();
}

void TranscriptText::setLineSpacing(int pixels) {
    if (pixels == m_lineSpacing)
        return;
    m_lineSpacing = pixels;
    render();
}

void TranscriptText::setBackdrop(Backdrop backdrop) {
    m_backdrop = backdrop;
    // The attribute promises Qt that paintEvent covers every pixel, which its fill does for these
    // backdrops.
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop != Backdrop::transparent);
    // Text runs from the top: a taller text keeps what is drawn (a change of the text itself
    // redraws it all), so growing needs only the new lines drawn.
    setAttribute(Qt::WA_StaticContents, backdrop != Backdrop::transparent);
    update();
}

// With WA_StaticContents a resize repaints only the newly exposed part, so a change of width has
// to ask for the whole text.
void TranscriptText::resizeEvent(QResizeEvent* event) {
    // Another width wraps the lines anew.
    if (event->oldSize().width() != width())
        update();
    QLabel::resizeEvent(event);
}

void TranscriptText::paintEvent(QPaintEvent* event) {
    if (m_backdrop != Backdrop::transparent) {
        QPainter p(this);
        const QColor colour = m_backdrop == Backdrop::code ? TranscriptColors::codeBackground()
                                                           : TranscriptColors::of(this).background;
        for (const QRect& area : event->region())
            TranscriptPainting::fillTall(p, area, colour);
    }
    QLabel::paintEvent(event);
}

void TranscriptText::render() {
    m_linkColour = TranscriptColors::of(this).link;
    const QString body = m_kind == Source::markdown ? InlineMarkdown::html(m_source, m_linkColour)
                                                    : escapedPlain(m_source, m_wrap == Wrap::words);
    QString html;
    // A spacing of 4 gives line-height:4px, which line-distance adds between the lines; 0 needs no
    // wrapper.
    if (m_lineSpacing > 0)
        html = QStringLiteral("<div style=\"line-height:%1px;-qt-line-height-type:line-distance\">")
                   .arg(m_lineSpacing) +
               body + QStringLiteral("</div>");
    else
        html = body;
    // Cleared before setText, which can make a layout measure again at once and would otherwise
    // get the old height for the same width.
    m_measuredWidth = -1;
    m_naturalWidth = -1;
    setText(html);
}

int TranscriptText::heightForWidth(int width) const {
    // Only the last width is kept, so asking for 300, 400 and 300 measures three times. Without
    // wrapping the height does not depend on the width.
    if (width != m_measuredWidth) {
        m_measuredWidth = width;
        m_measuredHeight =
            m_wrap == Wrap::words ? QLabel::heightForWidth(width) : QLabel::sizeHint().height();
    }
    return m_measuredHeight;
}

int TranscriptText::naturalWidth() const {
    if (m_naturalWidth < 0) {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(font());
        document.setHtml(text());
        const QMargins margins = contentsMargins();
        // Rounded up so that the widest line still fits: an ideal width of 120.2 with side margins
        // of 8 gives 121 + 16 = 137.
        m_naturalWidth = int(std::ceil(document.idealWidth())) + margins.left() + margins.right();
    }
    return m_naturalWidth;
}

void TranscriptText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_measuredWidth = -1;
        m_naturalWidth = -1;
    }
    QLabel::changeEvent(event);
    // Links carry their colour in the markup, so a change of appearance redraws them.
    if (event->type() == QEvent::PaletteChange && m_kind == Source::markdown &&
        TranscriptColors::of(this).link != m_linkColour)
        render();
}
