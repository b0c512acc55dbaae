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
#include <fcntl.h>
#include <unistd.h>

namespace {

QPointer<OfficePreviews> sharedPreviews;

// How long the sandbox check may take before it counts as failed.
constexpr int sandboxCheckLimit = 10'000;

// Runs `work` on a worker and hands its result to `done` on `context`'s thread, unless `context`
// is gone by then.
template <typename Work, typename Done> void onWorker(QObject* context, Work work, Done done) {
    using Result = decltype(work());
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void discardLater(const QString& folder) {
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
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setChildProcessModifier([] {
        ::setsid();
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < 65536; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    });
    return process;
}

void killGroup(QProcess* process) {
    const qint64 pid = process->processId();
    if (pid <= 0)
        return;
    // Right after the fork the child may not yet lead its group: it is killed by itself then.
    ::kill(pid_t(-pid), SIGKILL);
    ::kill(pid_t(pid), SIGKILL);
}

} // namespace

OfficePreviewJob::OfficePreviewJob(OfficePreviews* previews, QObject* owner)
    : QObject(owner), m_previews(previews) {}

OfficePreviewJob::~OfficePreviewJob() {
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
    : QObject(parent), m_settings(std::move(settings)) {
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        m_outOfTime = true;
        endGroup();
    });
}

OfficePreviews::~OfficePreviews() {
    if (m_process) {
        endGroup();
        m_process->disconnect(this);
        m_process->waitForFinished(5000);
        OfficeWork::discard(m_running->prepared.folder);
    }
    for (const std::shared_ptr<Task>& task : m_waiting)
        OfficeWork::discard(task->prepared.folder);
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
    for (const QString& candidate : m_settings.programs) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return {};
}

bool OfficePreviews::draws(const QString& path) const {
    return OfficeFormat::family(path) != OfficeFormat::Family::none &&
           m_sandbox != Sandbox::unusable && !program().isEmpty();
}

PreviewCache OfficePreviews::cache() const {
    return PreviewCache(m_settings.cacheFolder + QStringLiteral("/previews"),
                        m_settings.cacheLimit);
}

QString OfficePreviews::profileFolder() const {
    return m_settings.cacheFolder + QStringLiteral("/office-profile");
}

OfficePreviewJob* OfficePreviews::preview(const QString& path, QObject* owner) {
    auto* job = new OfficePreviewJob(this, owner);
    auto task = std::make_shared<Task>();
    task->job = job;
    task->family = OfficeFormat::family(path);
    onWorker(
        this,
        [path, extension = OfficeFormat::extension(path), cache = cache(),
         temporary = m_settings.temporaryFolder, profile = profileFolder()] {
            return OfficeWork::prepare(path, extension, cache, temporary, profile);
        },
        [this, task](const std::optional<OfficeWork::Prepared>& result) {
            prepared(task, result);
        });
    return job;
}

void OfficePreviews::prepared(const std::shared_ptr<Task>& task,
                              const std::optional<OfficeWork::Prepared>& result) {
    if (!task->job) {
        if (result)
            discardLater(result->folder);
        return;
    }
    if (!result) {
        emit task->job->failed();
        return;
    }
    if (result->cached) {
        emit task->job->ready(*result->cached);
        return;
    }
    task->prepared = *result;
    m_waiting.push_back(task);
    next();
}

void OfficePreviews::drop(OfficePreviewJob* job) {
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
    if (m_process || m_waiting.empty())
        return;
    switch (m_sandbox) {
    case Sandbox::unknown:
        checkSandbox();
        return;
    case Sandbox::checking:
        return;
    case Sandbox::unusable:
        while (!m_waiting.empty()) {
            const std::shared_ptr<Task> task = m_waiting.front();
            m_waiting.pop_front();
            discardLater(task->prepared.folder);
            if (task->job)
                emit task->job->failed();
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
    m_sandbox = Sandbox::checking;
    m_probe = makeProcess(OfficeSandbox::probe(m_settings.bubblewrap), this);
    auto* limit = new QTimer(m_probe);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, m_probe, [probe = m_probe] { killGroup(probe); });
    const auto checked = [this](bool usable) {
        if (!m_probe)
            return;
        m_sandbox = usable ? Sandbox::usable : Sandbox::unusable;
        m_probe->deleteLater();
        m_probe = nullptr;
        next();
    };
    connect(m_probe, &QProcess::finished, this, [checked](int code, QProcess::ExitStatus status) {
        checked(status == QProcess::NormalExit && code == 0);
    });
    connect(m_probe, &QProcess::errorOccurred, this, [checked](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            checked(false);
    });
    limit->start(sandboxCheckLimit);
    m_probe->start();
}

void OfficePreviews::start(std::shared_ptr<Task> task) {
    const QString office = program();
    if (office.isEmpty()) {
        discardLater(task->prepared.folder);
        if (task->job)
            emit task->job->failed();
        next();
        return;
    }
    m_running = std::move(task);
    m_outOfTime = false;
    m_process = makeProcess(OfficeSandbox::conversion(m_settings.bubblewrap, office,
                                                      m_running->prepared.folder, profileFolder(),
                                                      m_running->prepared.copy, m_running->family,
                                                      m_settings.pages),
                            this);
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        ended(status == QProcess::NormalExit && code == 0);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended(false);
    });
    m_limit.start(m_settings.timeLimit);
    m_process->start();
}

void OfficePreviews::ended(bool succeeded) {
    m_limit.stop();
    std::shared_ptr<Task> task = std::move(m_running);
    m_running.reset();
    m_process->deleteLater();
    m_process = nullptr;
    if (succeeded && !m_outOfTime && task->job)
        keep(task);
    else {
        discardLater(task->prepared.folder);
        if (task->job)
            emit task->job->failed();
    }
    next();
}

void OfficePreviews::keep(std::shared_ptr<Task> task) {
    onWorker(
        this,
        [prepared = task->prepared, cache = cache()] { return OfficeWork::keep(prepared, cache); },
        [task](const std::optional<QString>& pdf) {
            if (!task->job)
                return;
            if (pdf)
                emit task->job->ready(*pdf);
            else
                emit task->job->failed();
        });
}

void OfficePreviews::endGroup() {
    if (m_process)
        killGroup(m_process);
}
