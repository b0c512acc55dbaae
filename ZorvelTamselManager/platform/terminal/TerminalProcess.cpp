#include "TerminalProcess.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// NUL-terminated copies made before the fork: the child may only call what is safe there.
struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;

    void add(const QByteArray& text) { storage.push_back(text); }
    char* const* finish() {
        pointers.clear();
        for (QByteArray& text : storage)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

void closeQuietly(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// In the child, between fork and exec: nothing here may allocate or take a lock.
[[noreturn]] void reportAndExit(int pipe, int error) {
    ssize_t written;
    do
        written = ::write(pipe, &error, sizeof error);
    while (written < 0 && errno == EINTR);
    ::_exit(127);
}

[[noreturn]] void runChild(int errorPipe, const char* folder, const char* executable,
                           char* const* argv, char* const* envp) {
    // The application's signal mask and handlers are not the program's.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &standard, nullptr);
    // No descriptor of the application (sockets, other terminals, files) reaches the program.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < 65536; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (::chdir(folder) != 0)
        reportAndExit(errorPipe, errno);
    ::execve(executable, argv, envp);
    reportAndExit(errorPipe, errno);
}

} // namespace

TerminalProcess::TerminalProcess(QObject* parent) : QObject(parent) {}

TerminalProcess::~TerminalProcess() {
    if (m_pid > 0 && !m_exited) {
        // No time is left for a hang-up: the group is killed and the child reaped here.
        signalGroup(SIGKILL);
        int status;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_exited = true;
    }
    closeTerminal();
    delete m_exitWatch;
    closeQuietly(m_pidfd);
}

bool TerminalProcess::start(const QString& executable, const QStringList& arguments,
                            const QStringList& environment, const QString& folder, int rows,
                            int columns) {
    if (m_pid > 0)
        return false;
    const auto fail = [this] {
        QMetaObject::invokeMethod(this, &TerminalProcess::failedToStart, Qt::QueuedConnection);
        return false;
    };

    const QByteArray program = QFile::encodeName(executable);
    const QByteArray directory = QFile::encodeName(folder);
    CStrings argv;
    argv.add(program);
    for (const QString& argument : arguments)
        argv.add(argument.toUtf8());
    CStrings envp;
    for (const QString& entry : environment)
        envp.add(entry.toUtf8());
    char* const* argvList = argv.finish();
    char* const* envpList = envp.finish();

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return fail();
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(qBound(1, rows, 0xffff));
    size.ws_col = static_cast<unsigned short>(qBound(1, columns, 0xffff));
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::close(errorPipe[0]);
        runChild(errorPipe[1], directory.constData(), program.constData(), argvList, envpList);
    }
    ::close(errorPipe[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        return fail();
    }

    // The pipe closes unread when exec succeeds (close-on-exec); otherwise it carries errno.
    int error = 0;
    ssize_t got;
    do
        got = ::read(errorPipe[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got > 0) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(master);
        return fail();
    }

    m_pid = pid;
    m_master = master;
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_reader = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_reader, &QSocketNotifier::activated, this, &TerminalProcess::readOutput);
    m_writer = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writer->setEnabled(false);
    connect(m_writer, &QSocketNotifier::activated, this, &TerminalProcess::flushWrites);

    // A process descriptor becomes readable when the child ends; older kernels get a poll.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidfd >= 0) {
        ::fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
        m_exitWatch = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_exitWatch, &QSocketNotifier::activated, this, &TerminalProcess::checkExit);
    } else {
        m_exitPoll = new QTimer(this);
        m_exitPoll->setInterval(50);
        connect(m_exitPoll, &QTimer::timeout, this, &TerminalProcess::checkExit);
        m_exitPoll->start();
    }
    return true;
}

void TerminalProcess::write(const QByteArray& bytes) {
    if (m_master < 0 || m_exited || bytes.isEmpty())
        return;
    m_pending.append(bytes);
    flushWrites();
}

void TerminalProcess::flushWrites() {
    while (!m_pending.isEmpty() && m_master >= 0) {
        const ssize_t written = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (written > 0) {
            m_pending.remove(0, qsizetype(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writer->setEnabled(true);
            return;
        } else {
            m_pending.clear();
        }
    }
    if (m_writer)
        m_writer->setEnabled(false);
}

void TerminalProcess::readOutput() {
    if (m_master < 0)
        return;
    QByteArray received;
    char buffer[16384];
    // A program that never stops writing still leaves the event loop its turn.
    while (received.size() < 1024 * 1024) {
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got > 0) {
            received.append(buffer, qsizetype(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // EAGAIN: all read for now. EIO or end of file: nothing holds the terminal open any more.
        if (got == 0 || errno != EAGAIN)
            m_reader->setEnabled(false);
        break;
    }
    if (!received.isEmpty())
        emit output(received);
}

void TerminalProcess::checkExit() {
    if (m_pid <= 0 || m_exited)
        return;
    siginfo_t info = {};
    // Looked at, not yet reaped: while the child stays a zombie its group id cannot be reused.
    if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return;
    readOutput();
    // Whatever the program left behind in its group goes with it.
    signalGroup(SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_exited = true;
    if (m_exitWatch)
        m_exitWatch->setEnabled(false);
    if (m_exitPoll)
        m_exitPoll->stop();
    if (m_kill)
        m_kill->stop();
    closeTerminal();
    emit finished(WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt);
}

void TerminalProcess::terminate() {
    if (!running())
        return;
    signalGroup(SIGHUP);
    signalGroup(SIGCONT);
    if (!m_kill) {
        m_kill = new QTimer(this);
        m_kill->setSingleShot(true);
        connect(m_kill, &QTimer::timeout, this, [this] { signalGroup(SIGKILL); });
    }
    m_kill->start(killAfterMs);
}

void TerminalProcess::signalGroup(int signal) {
    // Only while the child is unreaped, so the ids cannot belong to anyone else.
    if (m_pid <= 0 || m_exited)
        return;
    ::kill(-m_pid, signal);
    ::kill(m_pid, signal);
}

void TerminalProcess::closeTerminal() {
    delete m_reader;
    m_reader = nullptr;
    delete m_writer;
    m_writer = nullptr;
    m_pending.clear();
    closeQuietly(m_master);
}

void TerminalProcess::resize(int rows, int columns) {
    if (m_master < 0)
        return;
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(qBound(1, rows, 0xffff));
    size.ws_col = static_cast<unsigned short>(qBound(1, columns, 0xffff));
    ::ioctl(m_master, TIOCSWINSZ, &size);
}
