#include "TranscriptCode.h"

#include "Fonts.h"
#include "SidewaysScrollArea.h"
#include "Symbols.h"
#include "TranscriptColors.h"
#include "TranscriptText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr int sidePadding = 14;
constexpr int codePadding = 14;
constexpr int barSpacing = 7;
constexpr int symbolSize = 12;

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
    m_code = new TranscriptText(TranscriptText::Source::plain, nullptr, TranscriptText::Wrap::none);
    m_code->setObjectName(QStringLiteral("codeText"));
    m_code->setFont(Fonts::mono(13));
    m_code->setLineSpacing(4);
    m_code->setContentsMargins(codePadding, codePadding, codePadding, codePadding);
    QPalette code = m_code->palette();
    code.setColor(QPalette::WindowText, TranscriptColors::codeText());
    code.setColor(QPalette::Text, TranscriptColors::codeText());
    m_code->setPalette(code);
    m_scroll->setWidget(m_code);
    // The text paints the block's colour itself; a scroll area would fill it with the window's.
    m_code->setAutoFillBackground(false);
    m_code->setBackdrop(TranscriptText::Backdrop::code);

    setContent(language, text);
}

void TranscriptCode::setContent(const QString& language, const QString& text) {
    if (language != m_language) {
        m_language = language;
        update();
    }
    if (text != m_text || m_code->text().isEmpty()) {
        m_text = text;
        m_code->setSource(text);
        m_code->resize(m_code->sizeHint());
    }
    resizeEvent(nullptr);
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

int TranscriptCode::heightForWidth(int width) const {
    const int codeWidth = m_code->sizeHint().width();
    const int bar = codeWidth > width ? m_scroll->horizontalScrollBar()->sizeHint().height() : 0;
    return headerHeight + 1 + m_code->sizeHint().height() + bar;
}

void TranscriptCode::resizeEvent(QResizeEvent*) {
    const int w = width();
    const QSize symbol(symbolSize, symbolSize);
    m_symbol->setGeometry(QRect(QPoint(sidePadding, (headerHeight - symbolSize) / 2), symbol));
    const QSize buttonSize = m_button->sizeHint();
    const int buttonX = w - sidePadding - buttonSize.width();
    m_button->setGeometry(buttonX, (headerHeight - buttonSize.height()) / 2, buttonSize.width(),
                          buttonSize.height());
    m_scroll->setGeometry(0, headerHeight + 1, w, std::max(0, height() - headerHeight - 1));
}

void TranscriptCode::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 11, 11);
    p.fillPath(shape, TranscriptColors::codeBackground());
    p.fillRect(QRect(0, headerHeight, width(), 1), TranscriptColors::codeSeparator());
    // The language on one line, cut short before the copy button.
    const int labelX = sidePadding + symbolSize + barSpacing;
    const QRect label(labelX, 0, std::max(0, m_button->x() - barSpacing - labelX), headerHeight);
    p.setFont(barFont());
    p.setPen(TranscriptColors::codeHeader());
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(barFont()).elidedText(languageLabel(), Qt::ElideRight, label.width()));
}
