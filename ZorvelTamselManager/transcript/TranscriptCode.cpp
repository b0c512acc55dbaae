#include "TranscriptCode.h"

#include "CodeText.h"
#include "Fonts.h"
#include "SidewaysScrollArea.h"
#include "Symbols.h"
#include "TranscriptColors.h"
#include "TranscriptPainting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr int sidePadding = 14;
constexpr int codePadding = 14;
constexpr int barSpacing = 7;
constexpr int symbolSize = 12;
constexpr int cornerRadius = 11;

QFont barFont() {
    return Fonts::ui(11, QFont::Medium);
}

// The copy button: its symbol and title in the bar's colour, no bezel.
class CopyButton : public QAbstractButton {
public:
    explicit CopyButton(QWidget* parent) : QAbstractButton(parent) {
        setFont(barFont());
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("复制代码"));
        setFocusPolicy(Qt::TabFocus);
        setMarked(false);
    }

    void setMarked(bool marked) {
        setText(marked ? QStringLiteral("已复制") : QStringLiteral("复制"));
        m_symbol = marked ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {symbolSize + 4 + metrics.horizontalAdvance(text()), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor colour = TranscriptColors::codeHeader();
        const QRect symbol(0, (height() - symbolSize) / 2, symbolSize, symbolSize);
        Symbols::icon(m_symbol, colour).paint(&p, symbol);
        p.setPen(colour);
        p.setFont(font());
        p.drawText(rect().adjusted(symbolSize + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
        if (hasFocus()) {
            p.setPen(QPen(colour, 1, Qt::DotLine));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    QString m_symbol;
};

} // namespace

TranscriptCode::TranscriptCode(const QString& language, const QString& text, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TranscriptCode"));
    // A streamed block grows downwards: what is drawn stays, and only the new part and the
    // rounded bottom (see resizeEvent) are drawn.
    setAttribute(Qt::WA_StaticContents);
    m_reset.setSingleShot(true);
    m_reset.setInterval(copiedMarkMs);
    m_reset.setTimerType(Qt::PreciseTimer);
    connect(&m_reset, &QTimer::timeout, this, [this] { setCopied(false); });

    m_symbol = new QLabel(this);
    m_symbol->setPixmap(Symbols::icon(QStringLiteral("chevron.left.forwardslash.chevron.right"),
                                      TranscriptColors::codeHeader())
                            .pixmap(QSize(symbolSize, symbolSize), devicePixelRatioF()));
    auto* button = new CopyButton(this);
    m_button = button;
    connect(m_button, &QAbstractButton::clicked, this, &TranscriptCode::copy);

    m_scroll = new SidewaysScrollArea(this);
    m_code = new CodeText(nullptr);
    m_code->setFont(Fonts::mono(13));
    m_code->setLineSpacing(4);
    m_code->setContentsMargins(codePadding, codePadding, codePadding, codePadding);
    QPalette code = m_code->palette();
    code.setColor(QPalette::WindowText, TranscriptColors::codeText());
    code.setColor(QPalette::Text, TranscriptColors::codeText());
    code.setColor(QPalette::Window, TranscriptColors::codeBackground());
    m_code->setPalette(code);
    m_scroll->setWidget(m_code);
    // The text paints the block's colour itself; a scroll area would fill it with the window's.
    m_code->setAutoFillBackground(false);

    setContent(language, text);
    settle();
}

void TranscriptCode::setContent(const QString& language, const QString& text) {
    if (language != m_language) {
        m_language = language;
        update();
    }
    if (text != m_text || m_code->text().isEmpty()) {
        m_text = text;
        // A streamed block grows at its end: the text view appends what is new. It takes its
        // new size when the block settles.
        m_code->setText(text);
    }
}

void TranscriptCode::settle() {
    const QSize size = m_code->sizeHint();
    if (m_code->size() != size)
        m_code->resize(size);
}

QString TranscriptCode::languageLabel() const {
    return m_language.isEmpty() ? QStringLiteral("代码") : m_language;
}

void TranscriptCode::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_text);
    // The clipboard reports no failure of its own; what it hands back tells whether it took the
    // text.
    setCopied(clipboard->text() == m_text);
}

void TranscriptCode::setCopied(bool copied) {
    // Only a change restarts the reset: a second press while the mark shows keeps the first
    // press's deadline.
    if (copied == m_copied)
        return;
    m_copied = copied;
    static_cast<CopyButton*>(m_button)->setMarked(copied);
    if (copied)
        m_reset.start();
    else
        m_reset.stop();
    resizeEvent(nullptr);
}

SidewaysScrollArea::Extent TranscriptCode::extent() const {
    const QSize code = m_code->sizeHint();
    return {code.width(), headerHeight + 1 + code.height(), m_scroll->barHeight()};
}

int TranscriptCode::heightForWidth(int width) const {
    return extent().heightAt(width);
}

void TranscriptCode::resizeEvent(QResizeEvent* event) {
    const int w = width();
    if (event && event->oldSize().width() == w && event->oldSize().height() >= 0) {
        // Taller or shorter: the old rounded bottom is drawn over.
        const int from = std::min(event->oldSize().height(), height()) - cornerRadius - 1;
        update(0, std::max(0, from), w, height());
    } else if (event) {
        update();
    }
    const QSize symbol(symbolSize, symbolSize);
    m_symbol->setGeometry(QRect(QPoint(sidePadding, (headerHeight - symbolSize) / 2), symbol));
    const QSize buttonSize = m_button->sizeHint();
    const int buttonX = w - sidePadding - buttonSize.width();
    m_button->setGeometry(buttonX, (headerHeight - buttonSize.height()) / 2, buttonSize.width(),
                          buttonSize.height());
    m_scroll->setGeometry(0, headerHeight + 1, w, std::max(0, height() - headerHeight - 1));
    settle();
}

void TranscriptCode::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only the exposed rows are drawn: a block of thousands of lines costs no more to draw than
    // a short one.
    const QRect exposed = event->rect();
    TranscriptPainting::fillRounded(p, exposed.top(), exposed.bottom() + 1, size(), cornerRadius,
                                    TranscriptColors::codeBackground());
    p.fillRect(QRect(0, headerHeight, width(), 1), TranscriptColors::codeSeparator());
    p.setRenderHint(QPainter::Antialiasing);
    // The language on one line, cut short before the copy button.
    const int labelX = sidePadding + symbolSize + barSpacing;
    const QRect label(labelX, 0, std::max(0, m_button->x() - barSpacing - labelX), headerHeight);
    p.setFont(barFont());
    p.setPen(TranscriptColors::codeHeader());
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(barFont()).elidedText(languageLabel(), Qt::ElideRight, label.width()));
}
