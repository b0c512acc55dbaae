#include "ManageSteps.h"

#include "OfficeTestPlaces.h"
#include "WalkSteps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// A terminal emulator as far as the launch can tell: started as `terminal -e PROGRAM ARGS...`, it
// runs the program in a pseudo-terminal of 30 rows by 100 columns with TERM set, answers the
// cursor-position and device-attribute questions a full-screen program asks at start, and ends
// the program with a hang-up when it is closed. Unlike a terminal it writes down, in its own
// folder, how it was started and the script it was given (before the script can remove itself),
// the program's process and everything the program draws.
const QByteArray standInTerminal = R"PY(#!/usr/bin/python3
import json, os, pty, signal, struct, sys, fcntl, termios

folder = os.path.dirname(os.path.abspath(__file__))

def save(name, value):
    path = os.path.join(folder, name)
    with open(path + ".partial", "w") as out:
        json.dump(value, out)
    os.replace(path + ".partial", path)

args = sys.argv[1:]
record = {"argv": sys.argv, "pid": os.getpid()}
if len(args) >= 2 and args[0] == "-e":
    try:
        record["mode"] = os.stat(args[-1]).st_mode & 0o7777
        with open(args[-1], "rb") as script:
            record["script"] = script.read().decode("utf-8", "replace")
    except OSError as error:
        record["error"] = str(error)
save("terminal-started.json", record)
if len(args) < 2 or args[0] != "-e":
    sys.exit(2)

child, master = pty.fork()
if child == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    os.environ["TERM"] = "xterm-256color"
    os.execv(args[1], args[1:])
save("terminal-child.json", {"pid": child})

def close(*_):
    try:
        os.kill(child, signal.SIGHUP)
    except ProcessLookupError:
        pass
signal.signal(signal.SIGTERM, close)

with open(os.path.join(folder, "terminal-output"), "wb", buffering=0) as output:
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        output.write(data)
        if b"\x1b[6n" in data:
            os.write(master, b"\x1b[1;1R")
        if b"\x1b[c" in data or b"\x1b[0c" in data:
            os.write(master, b"\x1b[?62;22c")
_, status = os.waitpid(child, 0)
save("terminal-ended.json", {"status": status})
)PY";

QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    file.close();
    file.setPermissions(mode);
}

constexpr QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions runnable =
    readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

} // namespace

WalkPlaces::WalkPlaces() : m_folder(QStringLiteral(ZT_WALK_PLACES_DIR)) {
    if (m_folder.isEmpty()) {
        m_problem = QStringLiteral("this build has no places of its own for the walk "
                                   "(ZT_WALK_PLACES)");
        return;
    }
    // What an interrupted walk left behind goes first.
    QDir(m_folder).removeRecursively();
    write(terminal(), standInTerminal, runnable);
    // A link, as a LibreOffice installed outside /usr is reached: the sandbox is shown the folder
    // the link leads to.
    QDir().mkpath(m_folder);
    const QString soffice = sandboxSoffice();
    if (soffice.isEmpty() || !QFile::link(soffice, office()))
        m_problem = QStringLiteral("cannot link the tests' LibreOffice into the walk's places");

    // The application's own program and its embedded CLI are both executables for this machine,
    // which is what the platform's signature check asks of them.
    const QString contents = bundle() + QStringLiteral("/Contents");
    write(contents + QStringLiteral("/Info.plist"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
          "  <key>CFBundleIdentifier</key>\n  <string>com.openai.codex</string>\n"
          "  <key>CFBundleExecutable</key>\n  <string>Codex</string>\n</dict>\n</plist>\n",
          readable);
    QFile program(QStringLiteral("/usr/bin/true"));
    QDir().mkpath(contents + QStringLiteral("/MacOS"));
    if (!program.copy(contents + QStringLiteral("/MacOS/Codex")))
        m_problem = QStringLiteral("cannot copy /usr/bin/true into the test bundle");
    const QString cli =
        contents + QStringLiteral("/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex");
    QDir().mkpath(QFileInfo(cli).path());
    if (!QFile::exists(QStringLiteral(ZT_CODEX_BIN)))
        m_problem = QStringLiteral("the pinned Codex CLI is not installed (tests/peers/codex)");
    else if (!QFile::link(QStringLiteral(ZT_CODEX_BIN), cli))
        m_problem = QStringLiteral("cannot link the pinned CLI into the test bundle");
}

WalkPlaces::~WalkPlaces() {
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

bool WalkPlaces::ready(QString* problem) const {
    *problem = m_problem;
    return m_problem.isEmpty();
}

QString WalkPlaces::terminal() const {
    return m_folder + QStringLiteral("/terminal");
}

QString WalkPlaces::office() const {
    return m_folder + QStringLiteral("/soffice");
}

QString WalkPlaces::bundle() const {
    return m_folder + QStringLiteral("/Codex.app");
}

QJsonObject WalkPlaces::terminalStart(int timeout) const {
    QJsonObject record;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            record = readJson(m_folder + QStringLiteral("/terminal-started.json"));
            return !record.isEmpty();
        },
        timeout));
    return record;
}

std::optional<qint64> WalkPlaces::terminalChild(int timeout) const {
    QJsonObject record;
    if (!QTest::qWaitFor(
            [&] {
                record = readJson(m_folder + QStringLiteral("/terminal-child.json"));
                return !record.isEmpty();
            },
            timeout))
        return std::nullopt;
    return qint64(record.value(QStringLiteral("pid")).toDouble());
}

QByteArray WalkPlaces::terminalOutput() const {
    QFile file(m_folder + QStringLiteral("/terminal-output"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WalkPlaces::closeTerminal(int timeout) const {
    const QJsonObject started = readJson(m_folder + QStringLiteral("/terminal-started.json"));
    const qint64 pid = qint64(started.value(QStringLiteral("pid")).toDouble());
    if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0)
        return false;
    return QTest::qWaitFor(
        [&] { return QFileInfo::exists(m_folder + QStringLiteral("/terminal-ended.json")); },
        timeout);
}

bool showModelAccessByKeys(RealApp& app) {
    const auto shown = [&] {
        const QStringList words = app.tree().words();
        return !words.contains(QStringLiteral("可用余额")) &&
               words.contains(QStringLiteral("使用版本"));
    };
    // On a loaded display the keys can reach the window before the click's focus does, and are
    // then lost: the click and the keys go again until the page shows.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < stepTimeout) {
        if (shown())
            return true;
        auto title = waitFor(app, QStringLiteral("heading"), QStringLiteral("Codex CLI"));
        if (!title)
            return shown();
        if (!AtspiTree::click(*title) || !AtspiTree::keys(QStringLiteral("ctrl+shift+2")))
            return false;
        if (QTest::qWaitFor(shown, 5000))
            return true;
    }
    return false;
}

void openModelAccess(RealApp& app) {
    auto gear = waitFor(app, QStringLiteral("push button"), QStringLiteral("模型接入与设置"));
    ASSERT_TRUE(gear) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*gear));
    ASSERT_TRUE(waitFor(app, QStringLiteral("push button"), QStringLiteral("返回工作台")))
        << (screenshot(QStringLiteral("pages-failed")), dump(app));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("可用余额"), QStringLiteral("使用版本")}))
        << (screenshot(QStringLiteral("pages-overview-failed")), shown(app));
    ASSERT_TRUE(showModelAccessByKeys(app))
        << (screenshot(QStringLiteral("pages-shortcut-failed")), shown(app));
}

void backToWorkbench(RealApp& app) {
    auto back = waitFor(app, QStringLiteral("push button"), QStringLiteral("返回工作台"));
    ASSERT_TRUE(back) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*back));
    auto editor = waitFor(app, QStringLiteral("text"), QStringLiteral("任务内容"));
    ASSERT_TRUE(editor) << (screenshot(QStringLiteral("workbench-failed")), dump(app));
    // The chat screen gives its editor the window's focus. With no window manager on the display
    // nothing hands the keyboard back to the window once a panel has closed, so a click on the
    // editor does, as a user's would.
    ASSERT_TRUE(AtspiTree::click(*editor));
}

void showDesktopDestination(RealApp& app) {
    auto desktop = waitFor(app, QString(), QStringLiteral("Codex 桌面版"));
    ASSERT_TRUE(desktop) << dump(app);
    ASSERT_TRUE(AtspiTree::press(*desktop));
    ASSERT_TRUE(waitForWords(app, {QStringLiteral("已找到本机应用"), QStringLiteral("打开桌面版"),
                                   QStringLiteral("一键导入桌面版")}))
        << (screenshot(QStringLiteral("pages-desktop-failed")), shown(app));
}

QByteArray keyringSecret(const QString& service, const QString& account) {
    QProcess lookup;
    lookup.start(QStringLiteral("/usr/bin/secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("service"), service,
                  QStringLiteral("account"), account});
    if (!lookup.waitForFinished(10000) || lookup.exitCode() != 0)
        return {};
    return lookup.readAllStandardOutput();
}

QStringList filesHolding(const QString& folder, const QByteArray& secret) {
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            holding << file.fileName();
    }
    return holding;
}

QStringList procList(qint64 pid, const char* file) {
    QFile proc(QStringLiteral("/proc/%1/").arg(pid) + QLatin1String(file));
    if (!proc.open(QIODevice::ReadOnly))
        return {};
    QStringList items;
    for (const QByteArray& item : proc.readAll().split('\0')) {
        if (!item.isEmpty())
            items << QString::fromUtf8(item);
    }
    return items;
}
