/*
 * One test plays two parts. The outer process starts its own binary again under xvfb-run and
 * dbus-run-session with a marker variable set, then judges that run by its exit and its printed
 * output. The inner process sees the marker, starts the accessibility bus launcher and chooses a
 * tool through the fixture's chat. It expects accessibility to be switched on, a notice in the
 * status, and an application started afterwards to be listed.
 */
#include "DesktopWindowTasks.h"
#include "TurnFixture.h"
#include "WindowTargetApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Never asked here: choosing a tool acts on nothing.
class NoConfirmation : public ActionConfirmation {
public:
    void ask(const ActionQuestion&, std::function<void(bool)> answer) override { answer(false); }
};

// Set only for the child. Without it the child would take the outer branch too and start yet
// another copy of itself.
const char* ownSession = "ZT_OWN_ACCESSIBILITY_SESSION";

// The test session's accessibility is switched on by the window tests and stays on, and the
// switch is shared by everything on its display: this test runs its body again in a display,
// session bus and settings store of its own, where accessibility starts off.
bool runInOwnSession(QString* output) {
    // Declared before the child process and so destroyed after it: on a timeout QProcess kills and
    // reaps its child before the folder is removed.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    // XDG_RUNTIME_DIR has to be accessible to its owner alone, whatever mode mkpath gave it.
    QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ownSession), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/runtime"));
    // Inherited addresses would lead the child back to the outer session's buses, where
    // accessibility may already be on.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 800x600x24"),
                 QStringLiteral("dbus-run-session"), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=WindowTasksOnTheBus.*")});
    // Waits up to three minutes. A timeout, a crash or a nonzero exit code all give false, with
    // whatever was printed so far left in output for the failure message.
    const bool finished = child.waitForFinished(180000);
    *output = QString::fromUtf8(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

TEST(WindowTasksOnTheBus, ChoosingAToolWithAccessibilityOffSwitchesItOnAndAsksForARestart) {
    if (!qEnvironmentVariableIsSet(ownSession)) {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
            GTEST_SKIP() << "needs xvfb-run and dbus-run-session";
        QString output;
        EXPECT_TRUE(runInOwnSession(&output)) << output.toStdString();
        // A zero exit is not enough, since a run that skips the test or matches none also exits
        // with zero. The summary line shows that one test really passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    QProcess launcher;
    launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                   {QStringLiteral("--launch-immediately")});
    ASSERT_TRUE(launcher.waitForStarted(5000));
    // waitForStarted only says that the process runs; the pause gives the launcher time to reach
    // the session bus before it is needed.
    QThread::msleep(300);
    ASSERT_FALSE(Accessibility::enabled()) << "a fresh session starts with accessibility off";

    TurnWorld world;
    NoConfirmation confirmation;
    DesktopWindowTasks tasks(confirmation);
    world.chat.setTurnServices({&world.scans, &world.answers, &tasks});
    EXPECT_TRUE(tasks.targets(AppTool::Kind::computer).isEmpty());

    world.chat.selectTool(AppTool::Kind::computer);
    EXPECT_EQ(world.chat.status(),
              QStringLiteral("已开启无障碍支持。请重新打开目标应用，再选择它。"));
    EXPECT_TRUE(Accessibility::enabled());

    // An application opened now is a target.
    WindowTargetApp target;
    QString problem;
    ASSERT_TRUE(target.start(&problem, false)) << problem.toStdString();
    bool listed = false;
    for (const RunningApplication& app : tasks.targets(AppTool::Kind::computer))
        listed = listed || app.pid == target.pid();
    EXPECT_TRUE(listed);

    // Chosen again with accessibility on, the tool says nothing more.
    world.chat.selectTool(std::nullopt);
    // The tool was cleared just before, so this is a new choice and not a repeat of the current
    // one.
    world.chat.selectTool(AppTool::Kind::computer);
    EXPECT_EQ(world.chat.status(),
              QStringLiteral("已开启无障碍支持。请重新打开目标应用，再选择它。"))
        << "the status is left as it was";
    launcher.kill();
    launcher.waitForFinished(3000);
}

} // namespace
