/*
 * Turns an office file into a cached PDF: a worker reads and copies the file, the main thread runs
 * one sandboxed LibreOffice at a time, and a worker stores the result. Control passes from
 * preview() through prepared(), the waiting queue, next(), start() and ended() to keep(); a cache
 * hit is answered straight from prepared(). The first conversion waits for a sandbox probe, whose
 * verdict then holds for the life of the service. Queue, tasks and processes belong to the main
 * thread, while Copies is shared with the workers under its mutex.
 */
#include "OfficePreviews.h"

#include "BuildConfig.h"
#include "OfficeSandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A weak pointer, so shared() gives null again once the instance is destroyed.
QPointer<OfficePreviews> sharedPreviews;

// How long the sandbox check may take before it counts as failed.
constexpr int sandboxCheckLimit = 10'000;

// Runs `work` on a worker and hands its result to `done` on `context`'s thread, unless `context`
// is gone by then.
template <typename Work, typename Done> void onWorker(QObject* context, Work work, Done done) {
    using Result = decltype(work());
    // The context is both parent of the watcher and receiver of its signal, so its end takes the
    // watcher along and `done` never runs. The work itself is not cancelled and still runs to its
    // end.
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    // Set only after the connection is made, so work that finishes at once is still noticed.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void discardLater(const QString& folder) {
    // An empty name stands for no folder. Deleting happens on a worker because a large copy could
    // hold up the main thread.
    if (!folder.isEmpty())
        static_cast<void>(QtConcurrent::run([folder] { OfficeWork::discard(folder); }));
}

// A child in a session, so in a process group, of its own, holding no descriptor of the
// application's.
QProcess* makeProcess(const OfficeCommand& command, QObject* parent) {
    auto* process = new QProcess(parent);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setProcessEnvironment(command.environment);
    process->setWorkingDirectory(QStringLiteral("/"));
    // Input and standard output go nowhere; only the error channel is piped back, to explain a
    // failure.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setReadChannel(QProcess::StandardError);
    // Runs in the child between fork and exec, so it keeps to plain system calls. The new session
    // makes the child's process id its group id as well, which killGroup() relies on.
    process->setChildProcessModifier([] {
        ::setsid();
        // The descriptors are marked to close at exec rather than closed now, because QProcess
        // still needs its own pipe to report an exec that fails. Where the kernel lacks this call
        // or flag, the loop marks them one by one up to 65535.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < 65536; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    });
    return process;
}

// How much of a run's error output is kept, and how many of its last lines tell why it failed.
constexpr qsizetype errorTail = 4096;
constexpr int errorLines = 5;

void appendErrors(QByteArray& kept, const QByteArray& more) {
    kept += more;
    // Cuts from the front, since the last lines matter: 4000 bytes kept and 500 more lose the
    // oldest 404.
    if (kept.size() > errorTail)
        kept.remove(0, kept.size() - errorTail);
}

// The last lines of a run's error output, as printable text on one line: what a hostile document
// makes LibreOffice print must not drive the terminal that shows it.
QString lastLines(const QByteArray& errors) {
    QStringList lines = QString::fromUtf8(errors).split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() > errorLines)
        lines = lines.mid(lines.size() - errorLines);
    QString text = lines.join(QStringLiteral(" | "));
    for (QChar& c : text) {
        // Tests single UTF-16 units, so a character stored as a surrogate pair becomes two
        // question marks.
        if (!c.isPrint())
            c = u'?';
    }
    return text;
}

QString exitText(int code, QProcess::ExitStatus status, bool outOfTime) {
    // Asked first, because a run killed at the limit also ends by a signal and would otherwise be
    // reported as that.
    if (outOfTime)
        return QStringLiteral("LibreOffice ran out of time and was killed");
    if (status != QProcess::NormalExit)
        return QStringLiteral("LibreOffice ended by a signal");
    return QStringLiteral("LibreOffice exited with status %1").arg(code);
}

void killGroup(QProcess* process) {
    const qint64 pid = process->processId();
    // The id is 0 when no process runs, and kill() with 0 would signal the application's own
    // group.
    if (pid <= 0)
        return;
    // Right after the fork the child may not yet lead its group: it is killed by itself then.
    ::kill(pid_t(-pid), SIGKILL);
    ::kill(pid_t(pid), SIGKILL);
}

} // namespace

// The private copies that workers have made and the main thread has not yet taken: when the
// service goes first (the application quits while a large file is still being copied), what is
// left here, or made afterwards, is removed rather than left in the temporary folder.
struct OfficePreviews::Copies {
    // Guards both fields below. Workers hold this struct through a shared pointer, so it outlives
    // the service while one of them still needs it.
    std::mutex mutex;
    bool alive = true;
    std::set<QString> untaken;

    // A worker's new folder; false when the service is gone and the folder was removed.
    bool hold(const QString& folder) {
        const std::lock_guard lock(mutex);
        // Testing and inserting under one lock leaves no gap beside end(): a folder is either in
        // the set when end() clears it, or refused and removed here.
        if (alive) {
            untaken.insert(folder);
            return true;
        }
        OfficeWork::discard(folder);
        return false;
    }
    void take(const QString& folder) {
        const std::lock_guard lock(mutex);
        // From here on the main thread answers for the folder, and end() no longer touches it.
        // Erasing a name that was never held does nothing.
        untaken.erase(folder);
    }
    void end() {
        const std::lock_guard lock(mutex);
        alive = false;
        for (const QString& folder : untaken)
            OfficeWork::discard(folder);
        untaken.clear();
    }
};

OfficePreviewJob::OfficePreviewJob(OfficePreviews* previews, QObject* owner)
    : QObject(owner), m_previews(previews) {}

void OfficePreviewJob::fail(const QString& why) {
    // Stored before the signal, so a slot can already read failure(). The emit comes last because
    // a slot may delete the job.
    m_failure = why;
    emit failed();
}

OfficePreviewJob::~OfficePreviewJob() {
    // Null when the service was destroyed before the job.
    if (m_previews)
        m_previews->drop(this);
}

OfficePreviews::Settings OfficePreviews::Settings::standard() {
    Settings settings;
    settings.programs = BuildConfig::officePrograms();
    settings.bubblewrap = QStringLiteral("/usr/bin/bwrap");
    settings.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/zorvel-tamsel");
    settings.temporaryFolder = QDir::tempPath();
    return settings;
}

OfficePreviews::OfficePreviews(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_copies(std::make_shared<Copies>()) {
    m_limit.setSingleShot(true);
    // Only marks the run and kills it; the process's finished signal then leads to ended() as for
    // any other run.
    connect(&m_limit, &QTimer::timeout, this, [this] {
        m_outOfTime = true;
        endGroup();
    });
    // Captures values and not `this`, so the service may go while the sweep still runs. A folder
    // younger than the time limit may belong to a run of another process.
    static_cast<void>(QtConcurrent::run(
        [temporary = m_settings.temporaryFolder, cache = cache(), age = m_settings.timeLimit] {
            OfficeWork::removeLeftovers(temporary, age);
            cache.removeLeftovers(age);
        }));
}

OfficePreviews::~OfficePreviews() {
    // Comes first, so that a worker finishing from now on removes its own folder.
    m_copies->end();
    if (m_process) {
        endGroup();
        // Must precede the wait: waitForFinished() can emit finished, and ended() would then start
        // the next conversion in the middle of destruction.
        m_process->disconnect(this);
        m_process->waitForFinished(5000);
        // Only after the wait, since the sandbox works in this folder until it ends. m_running is
        // set whenever m_process is.
        OfficeWork::discard(m_running->prepared.folder);
    }
    for (const std::shared_ptr<Task>& task : m_waiting)
        OfficeWork::discard(task->prepared.folder);
    // The probe has no folder to remove, so only its signals are cut; as a child it is destroyed
    // with this object.
    if (m_probe)
        m_probe->disconnect(this);
}

OfficePreviews* OfficePreviews::shared() {
    return sharedPreviews;
}

void OfficePreviews::setShared(OfficePreviews* previews) {
    sharedPreviews = previews;
}

QString OfficePreviews::program() const {
    // Looked up anew on each call, so a LibreOffice installed or removed while the application
    // runs is noticed.
    for (const QString& candidate : m_settings.programs) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return {};
}

bool OfficePreviews::draws(const QString& path) const {
    // A sandbox not yet checked counts as usable here: the check starts with the first conversion,
    // and its failure reaches the waiting jobs as failed().
    return OfficeFormat::family(path) != OfficeFormat::Family::none &&
           m_sandbox != Sandbox::unusable && !program().isEmpty();
}

PreviewCache OfficePreviews::cache() const {
    return PreviewCache(m_settings.cacheFolder + QStringLiteral("/previews"),
                        m_settings.cacheLimit);
}

OfficePreviewJob* OfficePreviews::preview(const QString& path, QObject* owner) {
    auto* job = new OfficePreviewJob(this, owner);
    auto task = std::make_shared<Task>();
    // A weak reference: a job deleted while its file is being read shows as null in prepared().
    task->job = job;
    task->family = OfficeFormat::family(path);
    onWorker(
        this,
        [path, extension = OfficeFormat::extension(path), cache = cache(),
         temporary = m_settings.temporaryFolder,
         copies = m_copies]() -> std::variant<OfficeWork::Prepared, OfficeWork::Failure> {
            auto result = OfficeWork::prepare(path, extension, cache, temporary);
            const auto* made = std::get_if<OfficeWork::Prepared>(&result);
            // A refused folder has already been removed, so the result naming it must not be
            // passed on.
            if (made && !made->folder.isEmpty() && !copies->hold(made->folder))
                return OfficeWork::Failure{QStringLiteral("the application quit")};
            return result;
        },
        [this, task](const std::variant<OfficeWork::Prepared, OfficeWork::Failure>& result) {
            prepared(task, result);
        });
    return job;
}

void OfficePreviews::prepared(
    const std::shared_ptr<Task>& task,
    const std::variant<OfficeWork::Prepared, OfficeWork::Failure>& result) {
    const auto* made = std::get_if<OfficeWork::Prepared>(&result);
    // Taken before any return below; each later path must discard the folder or hand it on.
    if (made)
        m_copies->take(made->folder);
    // drop() found this job neither running nor waiting, so its folder is removed here.
    if (!task->job) {
        if (made)
            discardLater(made->folder);
        return;
    }
    if (!made) {
        fail(task->job, std::get<OfficeWork::Failure>(result).reason);
        return;
    }
    if (made->cached) {
        emit task->job->ready(*made->cached);
        return;
    }
    task->prepared = *made;
    m_waiting.push_back(task);
    next();
}

// Every failure is written once to the error output, where a user or a test run can read why a
// file shows only its facts.
void OfficePreviews::fail(OfficePreviewJob* job, const QString& why) {
    qWarning("office preview failed: %s", qUtf8Printable(why));
    job->fail(why);
}

void OfficePreviews::drop(OfficePreviewJob* job) {
    // Called from the job's destructor, while the weak pointer still compares equal. The kill
    // leads to ended(), which finds no job, discards the folder and moves on to the next task.
    if (m_running && m_running->job == job) {
        // Its folder goes once the sandbox has ended.
        m_running->job = nullptr;
        endGroup();
        return;
    }
    for (auto task = m_waiting.begin(); task != m_waiting.end(); ++task) {
        if ((*task)->job == job) {
            discardLater((*task)->prepared.folder);
            m_waiting.erase(task);
            return;
        }
    }
    // A preview still being read is forgotten when its reading ends.
}

void OfficePreviews::next() {
    // Keeps conversions to one at a time and makes extra calls harmless, so it can be called after
    // any change to the queue.
    if (m_process || m_waiting.empty())
        return;
    switch (m_sandbox) {
    case Sandbox::unknown:
        // The task stays in the queue; the end of the check calls next() again.
        checkSandbox();
        return;
    case Sandbox::checking:
        return;
    case Sandbox::unusable:
        while (!m_waiting.empty()) {
            // Taken off the queue before its job is told, because a slot may delete other jobs and
            // so change the queue through drop().
            const std::shared_ptr<Task> task = m_waiting.front();
            m_waiting.pop_front();
            discardLater(task->prepared.folder);
            // Calls the job's own fail(), since the reason was already written out when the check
            // failed.
            if (task->job)
                task->job->fail(m_sandboxFailure);
        }
        return;
    case Sandbox::usable:
        break;
    }
    std::shared_ptr<Task> task = m_waiting.front();
    m_waiting.pop_front();
    start(std::move(task));
}

void OfficePreviews::checkSandbox() {
    // Set before the probe starts, so previews arriving meanwhile wait instead of starting a
    // second one.
    m_sandbox = Sandbox::checking;
    m_probe = makeProcess(OfficeSandbox::probe(m_settings.bubblewrap), this);
    // A child of the probe, so it goes with it. The timeout only kills; the finished signal
    // reports the result.
    auto* limit = new QTimer(m_probe);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, m_probe, [probe = m_probe] { killGroup(probe); });
    // Written once, when it is found: every later preview fails for the same reason.
    const auto checked = [this](const QString& failure) {
        // The first answer clears m_probe, so a second one changes nothing.
        if (!m_probe)
            return;
        m_sandbox = failure.isEmpty() ? Sandbox::usable : Sandbox::unusable;
        if (!failure.isEmpty()) {
            m_sandboxFailure = QStringLiteral("no sandbox can be started here (%1)").arg(failure);
            qWarning("office previews are off: %s", qUtf8Printable(m_sandboxFailure));
        }
        m_probe->deleteLater();
        m_probe = nullptr;
        next();
    };
    connect(m_probe, &QProcess::readyReadStandardError, this,
            [this] { appendErrors(m_errors, m_probe->readAllStandardError()); });
    connect(m_probe, &QProcess::finished, this,
            [this, checked](int code, QProcess::ExitStatus status) {
                appendErrors(m_errors, m_probe->readAllStandardError());
                const bool usable = status == QProcess::NormalExit && code == 0;
                const QString why = QStringLiteral("bubblewrap exited with status %1: %2")
                                        .arg(code)
                                        .arg(lastLines(m_errors));
                // Conversions use the same buffer, and checked() may start one through next(), so
                // it is emptied first; `why` already holds the text.
                m_errors.clear();
                checked(usable ? QString() : why);
            });
    connect(m_probe, &QProcess::errorOccurred, this, [this, checked](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished. A failed start is not, so it
        // has to be answered here or the queue would wait forever.
        if (error == QProcess::FailedToStart)
            checked(QStringLiteral("%1 cannot be started: %2")
                        .arg(m_settings.bubblewrap, m_probe->errorString()));
    });
    limit->start(sandboxCheckLimit);
    m_probe->start();
}

void OfficePreviews::start(std::shared_ptr<Task> task) {
    // Looked up again because the program may have gone since the file was queued.
    const QString listed = program();
    const std::optional<OfficeProgram> office = OfficeSandbox::locate(listed);
    if (!office) {
        discardLater(task->prepared.folder);
        if (task->job)
            fail(task->job, listed.isEmpty()
                                ? QStringLiteral("LibreOffice is not installed")
                                : QStringLiteral("%1 cannot be shown to the sandbox").arg(listed));
        next();
        return;
    }
    m_running = std::move(task);
    m_outOfTime = false;
    m_errors.clear();
    // The folder's time is its run's: leftovers of other processes are judged by it.
    ::utimensat(AT_FDCWD, QFile::encodeName(m_running->prepared.folder).constData(), nullptr, 0);
    m_process = makeProcess(
        OfficeSandbox::conversion(m_settings.bubblewrap, *office, m_running->prepared.folder,
                                  m_running->prepared.profile, m_running->prepared.copy,
                                  m_running->family, m_settings.pages),
        this);
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { appendErrors(m_errors, m_process->readAllStandardError()); });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        appendErrors(m_errors, m_process->readAllStandardError());
        // A run that exits with 0 just as the limit fires still counts as failed.
        const bool succeeded = status == QProcess::NormalExit && code == 0 && !m_outOfTime;
        const QString errors = lastLines(m_errors);
        ended(succeeded ? QString()
                        : exitText(code, status, m_outOfTime) +
                              (errors.isEmpty() ? QString() : QStringLiteral(": ") + errors));
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended(QStringLiteral("%1 cannot be started: %2")
                      .arg(m_settings.bubblewrap, m_process->errorString()));
    });
    // Started before the process, so that if a failed start is reported from within start(),
    // ended() stops a limit already running and none is left to hit the next run.
    m_limit.start(m_settings.timeLimit);
    m_process->start();
}

void OfficePreviews::ended(const QString& failure) {
    m_limit.stop();
    // Task and process are cleared before the job hears anything, since its slots may delete jobs
    // or ask converting().
    std::shared_ptr<Task> task = std::move(m_running);
    m_running.reset();
    // Deferred because this runs inside one of the process's own signals.
    m_process->deleteLater();
    m_process = nullptr;
    // Without a job even a successful run is discarded, and nothing enters the cache.
    if (failure.isEmpty() && task->job)
        keep(task);
    else {
        discardLater(task->prepared.folder);
        if (task->job)
            fail(task->job, failure);
    }
    // Does not wait for keep(): the next run may start while a worker still stores this PDF.
    next();
}

void OfficePreviews::keep(std::shared_ptr<Task> task) {
    onWorker(
        this,
        [prepared = task->prepared, cache = cache()] { return OfficeWork::keep(prepared, cache); },
        [this, task](const std::variant<QString, OfficeWork::Failure>& kept) {
            // Storing goes on when the job is deleted meanwhile; only the signal is left out.
            if (!task->job)
                return;
            if (const auto* pdf = std::get_if<QString>(&kept))
                emit task->job->ready(*pdf);
            else
                fail(task->job, std::get<OfficeWork::Failure>(kept).reason);
        });
}

// Only kills. Cleaning up is left to ended(), or to the destructor once it has cut the signals.
void OfficePreviews::endGroup() {
    if (m_process)
        killGroup(m_process);
}
