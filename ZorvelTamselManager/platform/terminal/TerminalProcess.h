#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// A program in a pseudo-terminal of its own: started with an executable path, arguments, an
// environment list and a working folder, as the leader of a new session and process group. Output
// arrives on the main thread as it is written. A program that cannot be started (a missing
// executable, an unusable folder) is reported once, as `failedToStart`, and never as an exit.
// Ending it ends its whole process group, and the child is always reaped: no zombie outlives the
// object.
class TerminalProcess : public QObject {
    Q_OBJECT
public:
    // After the hang-up, how long the group has to end before it is killed.
    static constexpr int killAfterMs = 1000;

    explicit TerminalProcess(QObject* parent = nullptr);
    ~TerminalProcess() override;

    // Starts the program; false when it could not be started (the signal follows from the event
    // loop, so the caller finishes first). Nothing is inherited: the environment is `environment`
    // ("NAME=value" entries), and no descriptor of the application reaches the program.
    bool start(const QString& executable, const QStringList& arguments,
               const QStringList& environment, const QString& folder, int rows, int columns);
    bool running() const { return m_pid > 0 && !m_exited; }
    pid_t pid() const { return m_pid; }

    void write(const QByteArray& bytes);
    void resize(int rows, int columns);
    // Hangs up the program's process group, and kills what is left of it a moment later.
    void terminate();

signals:
    void output(const QByteArray& bytes);
    void failedToStart();
    // The exit status, none when a signal ended the program.
    void finished(std::optional<int> exitCode);

private:
    void readOutput();
    void flushWrites();
    void checkExit();
    void signalGroup(int signal);
    void closeTerminal();

    int m_master = -1;
    int m_pidfd = -1;
    pid_t m_pid = -1;
    bool m_exited = false;
    QByteArray m_pending; // input the terminal could not take yet
    QSocketNotifier* m_reader = nullptr;
    QSocketNotifier* m_writer = nullptr;
    QSocketNotifier* m_exitWatch = nullptr;
    QTimer* m_exitPoll = nullptr; // where the kernel offers no process descriptor
    QTimer* m_kill = nullptr;
};
