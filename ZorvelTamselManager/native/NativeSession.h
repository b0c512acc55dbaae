#pragma once

#include "AgentServices.h"
#include "BellLimiter.h"
#include "LifecycleServices.h"

#include "TerminalView.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

class QTimer;

// One native session: the Codex CLI's own interface in a terminal, in a sheet over the main
// window, with the composer's draft pasted into the CLI's input once that input is ready. The
// session owns the sheet, the terminal and the CLI; `onClose` runs exactly once, however the sheet
// ends (the close button, the CLI ending cleanly, the model, the window manager).
class NativeSession : public QObject {
    Q_OBJECT
public:
    explicit NativeSession(QObject* parent = nullptr);
    ~NativeSession() override;

    // Shows the sheet on `parent` and starts the CLI. `parentContent` is the parent's content
    // size, from which the sheet's size follows.
    void present(QWidget* parent, const QSize& parentContent, const NativeSessions::Launch& launch,
                 std::function<void()> onClose);
    // Inserts the draft now (the insert button's action).
    void insertDraft();
    // Ends the CLI and the sheet (the close button's action).
    void close();

    // The sheet while it is shown, and its parts.
    QDialog* panel() const { return m_panel; }
    TerminalView* terminal() const { return m_terminal; }
    QPushButton* insertButton() const { return m_insert; }
    QPushButton* closeButton() const { return m_close; }
    QLabel* caption() const { return m_caption; }
    bool isPolling() const;

    // What a bell that may sound does (a system beep), and the clock that spaces bells out;
    // tests listen with their own.
    void setBell(std::function<void()> sound, BellLimiter::Clock clock);

private:
    void poll();
    void stopPolling();
    void processFinished(std::optional<int> exitCode);
    void failedToStart();
    void sheetEnded();
    void retireWhenDone();

    QPointer<TerminalView> m_terminal;
    QPointer<QDialog> m_panel; // none while no sheet is shown
    QPointer<QDialog> m_sheet; // the sheet window, kept once made
    QString m_draft;
    QPointer<QPushButton> m_insert;
    QPointer<QPushButton> m_close;
    QPointer<QLabel> m_caption;
    QTimer* m_pendingInsertion = nullptr;
    int m_checks = 0;
    std::function<void()> m_onClose;
    std::function<void()> m_sound;
    BellLimiter m_bells;
};

// The handle the model keeps while the session is open.
class NativeSessionHandle : public NativeSessionControl {
public:
    explicit NativeSessionHandle(NativeSession* session) : m_session(session) {}
    void close() override;

private:
    QPointer<NativeSession> m_session;
};
