#include "WindowTargetApp.h"
#include "WindowTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>

// The window tools on a desktop with a real window manager (openbox), where our own window has
// the focus while the model reads the target's: no window of the target is active then, and the
// listing must still read the window the user last looked at there. The body runs again on a
// display of its own, so the window manager never handles the windows of the tests that share the
// session's display; the session bus, and with it the accessibility bus, stay the session's.
namespace {

const char* ownDisplay = "ZT_WINDOW_MANAGER_DISPLAY";

bool runOnOwnDisplay(QString* output) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ownDisplay), QStringLiteral("1"));
    // Our window must be a real one on that display for the window manager to focus it.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Other tests start displays of their own at the same time: begin the search for a free
    // display number somewhere else than they do.
    const QString firstDisplay = QString::number(200 + QCoreApplication::applicationPid() % 4000);
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-n"), firstDisplay, QStringLiteral("-s"),
                 QStringLiteral("-screen 0 1280x800x24"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=WindowToolsUnderAWindowManager.*")});
    const bool finished = child.waitForFinished(180000);
    *output = QString::fromUtf8(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// A short command; whether it ended with status 0 within `ms`.
bool runs(const QString& program, const QStringList& arguments, int ms = 10000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(3000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Openbox on the display, running until the object goes.
class WindowManager {
public:
    bool start() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(5000))
            return false;
        // Running once it names itself on the root window.
        return waitUntil(
            [] {
                QProcess xprop;
                xprop.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                return xprop.waitForFinished(3000) &&
                       xprop.readAllStandardOutput().contains("window id");
            },
            10000);
    }
    ~WindowManager() {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    QProcess m_process;
};

// As a user's click does: the window manager activates the window and waits until it is.
bool activate(WId window) {
    return runs(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"),
                                            QStringLiteral("--sync"), QString::number(window)});
}

class NeverAsked : public ActionConfirmation {
public:
    void ask(const ActionQuestion&, std::function<void(bool)> answer) override { answer(false); }
};

QString listing(const DesktopApplication& app) {
    NeverAsked confirmation;
    WindowTools tools(app, QStringLiteral("目标应用"), confirmation);
    std::optional<WindowTools::Result> result;
    auto task = tools.call(QStringLiteral("inspect_window"), {}, {});
    auto done = task.then([&result](WindowTools::Result value) { result = value; });
    if (!waitUntil([&result] { return result.has_value(); }, 30000))
        return QStringLiteral("(never ended)");
    if (const QString* text = std::get_if<QString>(&*result))
        return *text;
    return QStringLiteral("(failure) ") + std::get<QuickError>(*result).description();
}

QString activeWindowName(const DesktopApplication& app) {
    return Accessibility::activeWindow(Accessibility::application(app)).name();
}

TEST(WindowToolsUnderAWindowManager, ListingReadsTheTargetsLastActivatedWindowWhileOursHasFocus) {
    if (!qEnvironmentVariableIsSet(ownDisplay)) {
        for (const char* tool : {"xvfb-run", "openbox", "xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        QString output;
        EXPECT_TRUE(runOnOwnDisplay(&output)) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    ASSERT_TRUE(Accessibility::enable());
    Accessibility::followWindowActivations();
    WindowManager openbox;
    ASSERT_TRUE(openbox.start()) << "openbox did not start";

    WindowTargetApp target({QStringLiteral("--second-window")});
    QString problem;
    ASSERT_TRUE(target.start(&problem)) << problem.toStdString();
    WId first = 0;
    WId second = 0;
    for (const QString& line : target.lines()) {
        if (line.startsWith(QLatin1StringView("window 1 ")))
            first = line.mid(9).toULongLong();
        if (line.startsWith(QLatin1StringView("window 2 ")))
            second = line.mid(9).toULongLong();
    }
    ASSERT_TRUE(first && second) << target.lines().join(u'\n').toStdString();

    // Our own window with a composer that takes the typing.
    QWidget ours;
    ours.setWindowTitle(QStringLiteral("Zorvel Tamsel"));
    auto* composer = new QPlainTextEdit(&ours);
    (new QVBoxLayout(&ours))->addWidget(composer);
    ours.resize(400, 300);
    ours.move(200, 300);
    ours.show();
    composer->setFocus();

    struct Case {
        const char* name;
        WId before;
        WId last;
        QString window;
    };
    const Case cases[] = {
        {"second activated last", first, second, QStringLiteral("第二个窗口")},
        {"back to the first", second, first, QStringLiteral("目标窗口")},
    };
    for (const Case& test : cases) {
        ASSERT_TRUE(activate(test.before)) << test.name;
        ASSERT_TRUE(activate(test.last)) << test.name;
        ASSERT_TRUE(activate(ours.winId())) << test.name;
        ASSERT_TRUE(waitUntil([&] { return ours.isActiveWindow() && composer->hasFocus(); }, 5000))
            << test.name << ": our composer never got the focus";
        // Qt lets a window go only a moment after the focus left it: until then the target still
        // marks its window active, which would answer for it.
        ASSERT_TRUE(
            waitUntil([&] { return target.lastFocus() == QLatin1StringView("none"); }, 5000))
            << test.name << ": the target kept the focus";
        // The activations arrive as events, a moment after the window manager acted.
        EXPECT_TRUE(
            waitUntil([&] { return activeWindowName(target.application()) == test.window; }, 5000))
            << test.name << ": read " << activeWindowName(target.application()).toStdString();
        const QString listed = listing(target.application());
        EXPECT_TRUE(listed.startsWith(QStringLiteral("1.1 AXWindow ") + test.window + u'\n'))
            << test.name << ":\n"
            << listed.toStdString();
    }
}

} // namespace
