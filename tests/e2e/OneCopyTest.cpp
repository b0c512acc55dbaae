#include "ApplicationInstance.h"
#include "GatewayTrust.h"
#include "RealApp.h"
#include "WalkSteps.h"
#include "WindowTargetApp.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

// One running copy per user and data folder: the shipped application started again, as a user's
// second click on its launcher does, on the session's own bus.
namespace {

// A start that ends by itself is given as long as any step of a walk; it is never timed.
constexpr int startEnds = stepTimeout;

std::unique_ptr<QTemporaryDir> newHome() {
    return std::make_unique<QTemporaryDir>(qEnvironmentVariable("ZT_SESSION_DIR") +
                                           QStringLiteral("/one-copy-XXXXXX"));
}

// Raises the window target's first window and gives it the keyboard, as a click there would: the
// copy is no longer the active application afterwards.
bool focusTarget(WindowTargetApp& target) {
    QString window;
    for (const QString& line : target.lines()) {
        if (line.startsWith(QLatin1StringView("window 1 ")))
            window = line.mid(9);
    }
    return !window.isEmpty() &&
           QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("windowraise"), window, QStringLiteral("windowfocus"),
                              QStringLiteral("--sync"), window}) == 0 &&
           QTest::qWaitFor([&] { return target.lastFocus() == QLatin1String("1"); }, stepTimeout);
}

// Whether a main window of `pid` told the accessibility bus it became the active one (`active`)
// or stopped being it, after the first `seen` such events.
bool frameSince(std::size_t seen, qint64 pid, bool active) {
    const std::vector<AtspiActivation>& all = AtspiTree::activations();
    for (std::size_t at = seen; at < all.size(); ++at) {
        if (all[at].pid == pid && all[at].active == active &&
            all[at].role == QLatin1String("frame"))
            return true;
    }
    return false;
}

int frames(RealApp& app) {
    int count = 0;
    for (const AtspiNode& node : app.tree().read())
        count += node.role == QLatin1String("frame");
    return count;
}

// Whether the kernel's lock table holds a lock of `pid` on the file `inode`; `waiting`: one that
// `pid` is blocked on, waiting for another to let go.
bool holdsLock(qint64 pid, ino_t inode, bool waiting) {
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pidText = QByteArray::number(pid);
    const QByteArray inodeEnd = ':' + QByteArray::number(quint64(inode));
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF", a waiter with "->".
        const qsizetype at = fields.indexOf("FLOCK");
        if (at < 1 || fields.size() < at + 5)
            continue;
        if ((fields.at(at - 1) == "->") == waiting && fields.at(at + 3) == pidText &&
            fields.at(at + 4).endsWith(inodeEnd))
            return true;
    }
    return false;
}

// A session bus of its own, as another login's would be; it ends with the object. `anyUser`: one
// that lets every user of the machine connect, as a careless setup might.
class OtherBus {
public:
    bool start(bool anyUser = false) {
        QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
        if (anyUser) {
            if (!m_config.open())
                return false;
            m_config.write(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
            m_config.close();
            arguments << QStringLiteral("--config-file=") + m_config.fileName();
        } else {
            arguments << QStringLiteral("--session");
        }
        m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
        if (!m_daemon.waitForStarted(10000))
            return false;
        if (!QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, stepTimeout))
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    ~OtherBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
    QString address() const { return m_address; }

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QString m_address;
};

// The data folder of the application whose home is `home`.
QString dataFolder(const QString& home) {
    return home + QStringLiteral("/.local/share/Zorvel Tamsel Manager");
}

// Waits until the application of `home` holds its data folder; the lock's file then exists, and
// its inode goes to `inode`.
bool holdsDataFolder(qint64 pid, const QString& home, ino_t* inode) {
    const QString lockFile = dataFolder(home) + u'/' + ApplicationInstance::lockFileName;
    return QTest::qWaitFor(
        [&] {
            struct stat status {};
            if (::stat(QFile::encodeName(lockFile).constData(), &status) != 0)
                return false;
            *inode = status.st_ino;
            return holdsLock(pid, status.st_ino, false);
        },
        stepTimeout);
}

} // namespace

// A second start opens no window: the first comes forward, becomes the active window again and
// reads the account anew, and the second ends with success at once.
TEST(OneCopy, ASecondStartBringsTheFirstForwardAndRereadsTheAccount) {
    QString problem;
    SessionGateway gateway;
    if (!gateway.available(&problem))
        GTEST_SKIP() << problem.toStdString();
    AtspiTree::followActivations();
    WindowTargetApp target({QStringLiteral("--app-name"), QStringLiteral("另一个应用"),
                            QStringLiteral("--second-window")});
    ASSERT_TRUE(target.startUnregistered(&problem)) << problem.toStdString();

    const auto home = newHome();
    ASSERT_TRUE(home->isValid());
    qputenv("HOME", home->path().toUtf8());
    ASSERT_TRUE(trustCaInWebEngine(qEnvironmentVariable("ZT_GATEWAY_CA"), &problem))
        << problem.toStdString();
    RealApp first(home->path());
    ASSERT_TRUE(first.start(&problem)) << problem.toStdString();
    QString user;
    ASSERT_NO_FATAL_FAILURE(signInThroughPortal(first, gateway, 100000, &user));
    const QString accountRow = user + QStringLiteral("，账号与余额");
    ASSERT_TRUE(showsAccount(first, accountRow, QStringLiteral("余额 ¥1,000.00")))
        << (screenshot(QStringLiteral("account-failed")), dump(first));

    // The copy has the keyboard, as after a click in it, and then another application takes it;
    // the balance changes meanwhile.
    const std::size_t clicked = AtspiTree::activations().size();
    auto editor = waitFor(first, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(editor && AtspiTree::click(*editor)) << dump(first);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frameSince(clicked, first.pid(), true); }, stepTimeout));
    const std::size_t left = AtspiTree::activations().size();
    ASSERT_TRUE(focusTarget(target)) << target.lines().join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameSince(left, first.pid(), false); }, stepTimeout));
    screenshot(QStringLiteral("behind-another-window"));
    gateway.control("POST", "account", {{"user", user}, {"balance_cny_minor", 250000}});
    const std::size_t seen = AtspiTree::activations().size();

    RealApp second(home->path());
    ASSERT_TRUE(second.launch(&problem)) << problem.toStdString();
    EXPECT_EQ(second.waitForExit(startEnds), 0) << second.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameSince(seen, first.pid(), true); }, stepTimeout))
        << (screenshot(QStringLiteral("not-forward-failed")), dump(first));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return target.lastFocus() == QLatin1String("none"); }, stepTimeout))
        << target.lines().join(u'\n').toStdString();
    EXPECT_TRUE(showsAccount(first, accountRow, QStringLiteral("余额 ¥2,500.00")))
        << (screenshot(QStringLiteral("reread-failed")), dump(first));
    screenshot(QStringLiteral("brought-forward"));
    EXPECT_TRUE(first.quit()) << first.output().toStdString();
}

// However a copy ends, its name and its lock go with it: the next start runs at once.
TEST(OneCopy, AKilledCopyDoesNotStopTheNextStart) {
    const auto home = newHome();
    ASSERT_TRUE(home->isValid());
    QString problem;
    RealApp killed(home->path());
    ASSERT_TRUE(killed.start(&problem)) << problem.toStdString();
    killed.kill();

    RealApp next(home->path());
    ASSERT_TRUE(next.start(&problem)) << problem.toStdString();
    EXPECT_EQ(frames(next), 1) << dump(next);
    EXPECT_TRUE(next.quit()) << next.output().toStdString();
}

// Copies over different data folders are different copies, on one bus: the tests' own homes,
// or two users of one machine.
TEST(OneCopy, CopiesOverDifferentHomesRunSideBySide) {
    const auto firstHome = newHome();
    const auto secondHome = newHome();
    ASSERT_TRUE(firstHome->isValid() && secondHome->isValid());
    QString problem;
    RealApp first(firstHome->path());
    ASSERT_TRUE(first.start(&problem)) << problem.toStdString();
    RealApp second(secondHome->path());
    ASSERT_TRUE(second.start(&problem)) << problem.toStdString();
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());
    EXPECT_TRUE(second.quit()) << second.output().toStdString();
    EXPECT_TRUE(first.quit()) << first.output().toStdString();
}

// Starts racing one another, as a double click's do, end with exactly one copy and one window.
TEST(OneCopy, StartsAtOnceLeaveOneCopy) {
    const auto home = newHome();
    ASSERT_TRUE(home->isValid());
    QString problem;
    std::vector<std::unique_ptr<RealApp>> starts;
    for (int i = 0; i < 3; ++i) {
        starts.push_back(std::make_unique<RealApp>(home->path()));
        ASSERT_TRUE(starts.back()->launch(&problem)) << problem.toStdString();
    }
    const auto ended = [&] {
        return std::count_if(starts.begin(), starts.end(),
                             [](const auto& start) { return !start->running(); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended() == 2; }, startEnds * 2))
        << "ended: " << ended();
    RealApp* running = nullptr;
    for (const auto& start : starts) {
        if (start->running())
            running = start.get();
        else
            EXPECT_EQ(start->waitForExit(0), 0) << start->output().toStdString();
    }
    ASSERT_TRUE(running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->tree().found(); }, stepTimeout));
    ASSERT_TRUE(waitFor(*running, QStringLiteral("frame"), QStringLiteral("Zorvel Tamsel")))
        << dump(*running);
    EXPECT_EQ(frames(*running), 1) << dump(*running);
    EXPECT_EQ(ended(), 2);
    EXPECT_TRUE(running->quit()) << running->output().toStdString();
}

// A copy that this bus does not reach (another login's bus) still has the data folder: a start
// here waits for it to end rather than work over its files, and then runs.
TEST(OneCopy, ACopyOnAnotherBusKeepsTheDataFolderUntilItEnds) {
    OtherBus otherBus;
    ASSERT_TRUE(otherBus.start()) << "needs dbus-daemon";
    const auto home = newHome();
    ASSERT_TRUE(home->isValid());
    QString problem;
    RealApp elsewhere(home->path());
    elsewhere.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), otherBus.address());
    ASSERT_TRUE(elsewhere.launch(&problem)) << problem.toStdString();
    ino_t lock = 0;
    ASSERT_TRUE(holdsDataFolder(elsewhere.pid(), home->path(), &lock))
        << elsewhere.output().toStdString();

    RealApp here(home->path());
    ASSERT_TRUE(here.launch(&problem)) << problem.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holdsLock(here.pid(), lock, true); }, stepTimeout))
        << here.output().toStdString();
    EXPECT_TRUE(here.running());
    EXPECT_FALSE(here.tree().found());

    elsewhere.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return here.tree().found(); }, stepTimeout))
        << here.output().toStdString();
    EXPECT_TRUE(here.quit()) << here.output().toStdString();
}

// The copy answers only its own user: on a bus that another user can reach too, that user's
// request to come forward is refused, while the copy's own user is heard.
TEST(OneCopy, AnotherUsersRequestToComeForwardIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    OtherBus shared;
    ASSERT_TRUE(shared.start(true)) << "needs dbus-daemon";
    const auto home = newHome();
    ASSERT_TRUE(home->isValid());
    QString problem;
    RealApp first(home->path());
    first.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), shared.address());
    ASSERT_TRUE(first.launch(&problem)) << problem.toStdString();
    ino_t lock = 0;
    ASSERT_TRUE(holdsDataFolder(first.pid(), home->path(), &lock)) << first.output().toStdString();

    const QString name = ApplicationInstance::busName(
        ::getuid(), QFileInfo(dataFolder(home->path())).canonicalFilePath());
    const QStringList activate{QStringLiteral("call"),
                               QStringLiteral("--address"),
                               shared.address(),
                               QStringLiteral("--dest"),
                               name,
                               QStringLiteral("--object-path"),
                               ApplicationInstance::objectPath(name),
                               QStringLiteral("--method"),
                               QStringLiteral("org.freedesktop.Application.Activate"),
                               QStringLiteral("{}")};
    struct Case {
        const char* who;
        QString program;
        QStringList arguments;
        bool heard;
    };
    const Case cases[] = {
        {"another user", QStringLiteral("setpriv"),
         QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), QStringLiteral("gdbus")} +
             activate,
         false},
        {"the same user", QStringLiteral("gdbus"), activate, true},
    };
    for (const Case& test : cases) {
        QProcess caller;
        caller.setProcessChannelMode(QProcess::MergedChannels);
        caller.start(test.program, test.arguments);
        ASSERT_TRUE(caller.waitForFinished(stepTimeout)) << test.who;
        const QString said = QString::fromUtf8(caller.readAll());
        EXPECT_EQ(caller.exitCode() == 0, test.heard) << test.who << ": " << said.toStdString();
        EXPECT_EQ(said.contains(QStringLiteral("AccessDenied")), !test.heard)
            << test.who << ": " << said.toStdString();
    }
    EXPECT_TRUE(first.running());
}
