/*
 * Runs the window target as a child process and talks to it over pipes: commands go to its
 * standard input, and its answers come back as whole lines. Starting has two stages, first the
 * printed "ready", then an entry with the child's process id on the accessibility bus. Both waits
 * poll through waitUntil, which keeps this process's own event loop turning. The lines read are
 * kept in one growing list that the line queries search.
 */
#include "WindowTargetApp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>

bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so it is checked at least once even with 0 ms.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

WindowTargetApp::WindowTargetApp(QStringList arguments) : m_arguments(std::move(arguments)) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inherited values of these two could turn accessibility on in the child whatever the
    // desktop's switch says.
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    environment.remove(QStringLiteral("QT_ACCESSIBILITY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(QStringLiteral(ZT_BIN_DIR "/zt_window_target"));
    m_process.setArguments(m_arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

WindowTargetApp::~WindowTargetApp() {
    kill();
}

bool WindowTargetApp::startUnregistered(QString* problem) {
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        *problem = QStringLiteral("the window target did not start: ") + m_process.errorString();
        return false;
    }
    if (!waitForLine(QStringLiteral("ready"), 10000)) {
        *problem = QStringLiteral("the window target never showed its window");
        return false;
    }
    return true;
}

bool WindowTargetApp::start(QString* problem, bool enableBus) {
    if (enableBus && !Accessibility::enable()) {
        *problem = QStringLiteral("the accessibility bus cannot be switched on");
        return false;
    }
    if (!startUnregistered(problem))
        return false;
    const bool registered = waitUntil(
        [this] {
            const QList<DesktopApplication> apps = Accessibility::applications();
            return std::any_of(apps.begin(), apps.end(),
                               [this](const DesktopApplication& app) { return app.pid == pid(); });
        },
        10000);
    if (!registered)
        *problem = QStringLiteral("the window target never appeared on the accessibility bus");
    return registered;
}

DesktopApplication WindowTargetApp::application() const {
    // With "--app-name" as the last argument and no value after it, the default name is used.
    const qsizetype named = m_arguments.indexOf(QStringLiteral("--app-name"));
    const QString name = named >= 0 && named + 1 < m_arguments.size() ? m_arguments.at(named + 1)
                                                                      : QStringLiteral("目标应用");
    return {m_process.processId(), QStringLiteral("zt_window_target"), name};
}

void WindowTargetApp::send(const QString& line) {
    m_process.write((line + u'\n').toUtf8());
}

QStringList WindowTargetApp::lines() {
    m_partial.append(m_process.readAllStandardOutput());
    qsizetype end;
    // A read can end in mid-line: of "focus 1", a newline and "fo", 8 bytes are taken off and "fo"
    // waits for the next read.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
    return m_lines;
}

QString WindowTargetApp::lastFocus() {
    const QStringList all = lines();
    for (auto line = all.crbegin(); line != all.crend(); ++line) {
        if (line->startsWith(QLatin1StringView("focus ")))
            return line->mid(6);
    }
    return {};
}

bool WindowTargetApp::waitForLine(const QString& line, int ms) {
    // Earlier output counts too, so a line printed before the call ends the wait at once.
    return waitUntil([this, &line] { return lines().contains(line); }, ms);
}

void WindowTargetApp::kill() {
    // Lets the destructor call this again after an explicit kill.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}
