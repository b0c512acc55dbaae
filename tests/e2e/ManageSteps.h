#pragma once

#include "RealApp.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Steps of a walk through the management pages, and the places a test build lets the application
// find a terminal emulator and a desktop application in.

// The test build's own folder for a terminal, a desktop bundle and LibreOffice (its build
// settings name it), made afresh for one walk and removed with the object: a stand-in terminal
// that writes down how it was started and runs the command in a pseudo-terminal, a desktop
// application bundle whose programs are real executables for this machine, its embedded CLI the
// pinned one, and the real LibreOffice kept to the tests' limits (tests/support/bounded-soffice).
class WalkPlaces {
public:
    WalkPlaces();
    ~WalkPlaces();
    WalkPlaces(const WalkPlaces&) = delete;
    WalkPlaces& operator=(const WalkPlaces&) = delete;

    // Whether this build has such a folder and it was made; `problem` says why not.
    bool ready(QString* problem) const;
    QString terminal() const;
    QString bundle() const;
    QString office() const;

    // What the terminal wrote down when it was started ("argv", "mode" and "script" of the script
    // it was given, "pid"), once it has; empty after `timeout`.
    QJsonObject terminalStart(int timeout) const;
    // The process that the terminal runs the command as, once it has started it.
    std::optional<qint64> terminalChild(int timeout) const;
    // All the command has drawn on the terminal so far.
    QByteArray terminalOutput() const;
    // Closes the terminal as a user closing its window would (the command gets a hang-up) and
    // waits until it has ended; true when it has.
    bool closeTerminal(int timeout) const;

private:
    QString m_folder;
    QString m_problem;
};

// On the overview of the management pages: a click on the CLI card's title brings the keyboard to
// the window, then Ctrl+Shift+2 shows "模型接入". True once that page shows.
bool showModelAccessByKeys(RealApp& app);
// Opens the management pages with the sidebar's settings button and shows "模型接入" with
// Ctrl+Shift+2. Fails the test on the way.
void openModelAccess(RealApp& app);
// Leaves the management pages through "返回工作台". Fails the test on the way.
void backToWorkbench(RealApp& app);
// Switches the integration card to "Codex 桌面版" and waits for it to show the application found.
// Fails the test on the way.
void showDesktopDestination(RealApp& app);

// The keyring's secret for `service` and `account`, as the agent reads it; empty when none.
QByteArray keyringSecret(const QString& service, const QString& account);
// The files under `folder` (links not followed) whose bytes contain `secret`.
QStringList filesHolding(const QString& folder, const QByteArray& secret);
// The NUL-separated list in a /proc file of `pid` ("environ", "cmdline"), split.
QStringList procList(qint64 pid, const char* file);
