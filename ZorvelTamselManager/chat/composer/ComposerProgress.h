#pragma once

#include "ChatProgress.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// The line above the composer's card while a turn runs: a spinner, what the turn is doing, the
// time since it started, and, for some steps, one line that says what the wait is about. It
// redraws every second from the clock it is given.
class ComposerProgress : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit ComposerProgress(QWidget* parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // What to show; the timer runs only while the line is shown.
    void setProgress(const ChatProgress& progress, const QDateTime& startedAt,
                     const QString& model);

    // Whole seconds from `startedAt` to `now`, never below 0.
    static qint64 elapsedSeconds(const QDateTime& startedAt, const QDateTime& now);
    // The line under the title for `progress` after `elapsed` seconds, if any.
    static std::optional<QString> hint(const ChatProgress& progress, qint64 elapsed);
    // The timer's text: "m:ss", or "h:mm:ss" from an hour on.
    static QString clockText(qint64 seconds);

    QString title() const;
    QString hintText() const; // empty when no hint is shown
    QString timerText() const;

public slots:
    void tick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Clock m_clock;
    ChatProgress m_progress;
    QDateTime m_startedAt;
    QLabel* m_title;
    QLabel* m_timer;
    QLabel* m_hint;
    QTimer m_ticks;
};
