#pragma once

#include "Accessibility.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// The test window target (tests/peers/WindowTarget.cpp) in its own process on the session's
// display, started the way a user's application starts: on xcb, with accessibility left to the
// desktop's switch. The process ends with the object.
class WindowTargetApp {
public:
    explicit WindowTargetApp(QStringList arguments = {});
    ~WindowTargetApp();
    WindowTargetApp(const WindowTargetApp&) = delete;
    WindowTargetApp& operator=(const WindowTargetApp&) = delete;

    // Starts it once the accessibility bus is on (switching it on if `enableBus`), and waits until
    // it is registered there. The problem is described when it is not.
    bool start(QString* problem, bool enableBus = true);
    // Starts it and waits only for its window.
    bool startUnregistered(QString* problem);

    qint64 pid() const { return m_process.processId(); }
    DesktopApplication application() const;

    // A command line to its standard input ("field <text>", "quit").
    void send(const QString& line);
    // Waits, serving the event loop, until it has printed `line`.
    bool waitForLine(const QString& line, int ms = 5000);
    QStringList lines();
    // What it last said of its focused window, with "--second-window": "1", "2" or "none"; empty
    // before it said anything.
    QString lastFocus();
    // Ends it at once.
    void kill();

private:
    QStringList m_arguments;
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
};

// Serves the event loop until `done` holds or `ms` have passed; whether it held.
bool waitUntil(const std::function<bool()>& done, int ms);
