/*
 * Shows how long a running turn has taken and refreshes that text once a second. setProgress
 * stores the step and its start time and sets the title; tick derives the timer text and the hint
 * from those and the clock. No running count is kept, so stopping the ticks while the widget is
 * hidden loses no time.
 */
#include "ComposerProgress.h"

#include "BusySpinner.h"
#include "Fonts.h"
#include "PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// In seconds and compared with >=: no hint at 19, the hint at 20.
constexpr qint64 waitingHintAfter = 20;
}

ComposerProgress::ComposerProgress(QWidget* parent)
    : QWidget(parent), m_clock([] { return QDateTime::currentDateTimeUtc(); }) {
    setObjectName(QStringLiteral("progressLine"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new BusySpinner(this));
    m_title = PlainText::label(QString(), this);
    m_title->setObjectName(QStringLiteral("progressTitle"));
    m_title->setFont(Fonts::ui(13));
    row->addWidget(m_title);
    m_timer = PlainText::label(QString(), this);
    m_timer->setObjectName(QStringLiteral("progressTimer"));
    // Qt 6.4 cannot ask a font for tabular digits: the fixed-width font keeps the timer still.
    m_timer->setFont(Fonts::mono(11));
    row->addWidget(m_timer);
    row->addStretch(1);
    column->addLayout(row);
    m_hint = PlainText::label(QString(), this);
    m_hint->setObjectName(QStringLiteral("progressHint"));
    m_hint->setFont(Fonts::ui(11));
    m_hint->setContentsMargins(20, 0, 0, 0);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);
    m_ticks.setInterval(1000);
    connect(&m_ticks, &QTimer::timeout, this, &ComposerProgress::tick);
}

// Truncates, so 1999 ms gives 1. A start later than the clock gives 0, and so does an invalid
// date, for which msecsTo returns 0; that covers a tick before the first setProgress.
qint64 ComposerProgress::elapsedSeconds(const QDateTime& startedAt, const QDateTime& now) {
    const qint64 ms = startedAt.msecsTo(now);
    return ms <= 0 ? 0 : ms / 1000;
}

std::optional<QString> ComposerProgress::hint(const ChatProgress& progress, qint64 elapsed) {
    switch (progress.kind()) {
    case ChatProgress::Kind::startingCodex:
        return QStringLiteral("正在准备项目和对话上下文。");
    case ChatProgress::Kind::readingWindow:
        return QStringLiteral("正在从所选应用获取本轮需要的文字。");
    case ChatProgress::Kind::waiting:
    case ChatProgress::Kind::reasoning:
        if (elapsed >= waitingHintAfter)
            return QStringLiteral("仍在等候模型结果。回复通过校验后会显示在这里。");
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Minutes are padded only behind an hour figure: 65 gives "1:05", 3725 gives "1:02:05".
QString ComposerProgress::clockText(qint64 seconds) {
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const QString ss = QString::number(s).rightJustified(2, u'0');
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(QString::number(m).rightJustified(2, u'0'), ss);
    return QStringLiteral("%1:%2").arg(m).arg(ss);
}

void ComposerProgress::setProgress(const ChatProgress& progress, const QDateTime& startedAt,
                                   const QString& model) {
    m_progress = progress;
    m_startedAt = startedAt;
    m_title->setText(progress.title(model));
    // Without this the timer and hint would show the previous step until the next timeout.
    tick();
}

void ComposerProgress::tick() {
    const qint64 elapsed = elapsedSeconds(m_startedAt, m_clock());
    m_timer->setText(clockText(elapsed));
    m_timer->setAccessibleName(QStringLiteral("用时 %1 秒").arg(elapsed));
    const std::optional<QString> line = hint(m_progress, elapsed);
    m_hint->setText(line.value_or(QString()));
    // A hidden label takes no room in the column.
    m_hint->setVisible(line.has_value());
}

QString ComposerProgress::title() const {
    return m_title->text();
}

QString ComposerProgress::hintText() const {
    // isHidden reflects the label's own setVisible call, so this also answers while the whole
    // widget is not shown, when isVisible would be false.
    return m_hint->isHidden() ? QString() : m_hint->text();
}

QString ComposerProgress::timerText() const {
    return m_timer->text();
}

void ComposerProgress::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_ticks.start();
    // The text may be stale after a time without ticks; this refreshes it without waiting a
    // second.
    tick();
}

void ComposerProgress::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_ticks.stop();
}
