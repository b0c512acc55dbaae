#pragma once

#include "TerminalKeys.h"
#include "TerminalProcess.h"
#include "TerminalScreen.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// A local program running in a pseudo-terminal, with the screen it draws: start it, type and
// paste into it, read its visible rows and its bracketed-paste mode, end it. Its signals are the
// program's ending (with or without an exit status), a start that failed, the bell, and a change
// of what is on the screen. Everything happens on the main thread; no widget is involved.
class Terminal : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        bool bracketedPaste = false;
        QStringList rows; // the visible rows, top to bottom
    };

    Terminal(int rows, int columns, QObject* parent = nullptr);

    // The executable is run as given (no search of PATH), with exactly `environment`.
    void start(const QString& executable, const QStringList& arguments,
               const QStringList& environment, const QString& folder);
    // Text as if typed: its bytes go to the program as they are.
    void send(const QString& text);
    // Text as one bracketed paste: the start mark, the text, the end mark.
    void sendPaste(const QString& text);
    void press(const TerminalKeyPress& press);
    Snapshot snapshot() const;
    void terminate();
    void resize(int rows, int columns);

    bool running() const { return m_process.running(); }
    const TerminalScreen& screen() const { return m_screen; }
    TerminalScreen& screen() { return m_screen; }
    const TerminalProcess& process() const { return m_process; }

signals:
    void changed();
    void bell();
    void finished(std::optional<int> exitCode);
    void failedToStart();

private:
    TerminalScreen m_screen;
    TerminalProcess m_process;
};
