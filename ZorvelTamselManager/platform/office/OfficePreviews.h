#pragma once

#include "OfficeFormat.h"
#include "OfficeWork.h"
#include "PreviewCache.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <variant>

class OfficePreviews;
class QProcess;

// One office file's preview as its caller waits for it. Deleting it drops the preview: a
// conversion still waiting never starts, and a running one is ended with its whole sandbox.
class OfficePreviewJob : public QObject {
    Q_OBJECT
public:
    ~OfficePreviewJob() override;

signals:
    // The preview is a PDF at `pdf`, kept in the cache.
    void ready(const QString& pdf);
    // No preview: the file cannot be read, LibreOffice failed or ran out of time, or no sandbox
    // can be started here. `failure()` says why.
    void failed();

public:
    // Why the preview failed, in a line for developers (a run's exit status and the last lines
    // it wrote to its error output); empty until it has.
    const QString& failure() const { return m_failure; }

private:
    friend class OfficePreviews;
    OfficePreviewJob(OfficePreviews* previews, QObject* owner);
    void fail(const QString& why);

    QPointer<OfficePreviews> m_previews;
    QString m_failure;
};

// Office files drawn by LibreOffice: workbooks, documents and presentations converted to PDF,
// their first pages only, one at a time in a child process inside a sandbox without network,
// with a time limit after which the run is killed. The PDF is kept by the file's content, so the
// same content (a stored version, or an unchanged file) shows again without LibreOffice. The
// main thread never waits: the file is read and copied by a worker, the child runs on its own,
// and results come back as the job's signals.
class OfficePreviews : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QStringList programs;    // LibreOffice, in order of preference; the first that exists runs
        QString bubblewrap;      // the sandbox's program
        QString cacheFolder;     // the application's cache: "previews" goes there
        QString temporaryFolder; // where each run's private folder is made
        std::chrono::milliseconds timeLimit{60'000};
        qint64 cacheLimit = PreviewCache::standardLimit;
        int pages = 20;

        // The build's LibreOffice list, /usr/bin/bwrap, "zorvel-tamsel" in the user's cache
        // folder and the system's temporary folder.
        static Settings standard();
    };

    // Removes, on a worker, what runs of earlier processes left behind (private copies, the
    // cache's temporaries) once older than a run may last.
    explicit OfficePreviews(Settings settings, QObject* parent = nullptr);
    // Ends a running conversion with its sandbox; waiting previews never get an answer, and a
    // private copy still being made is removed once its worker is done.
    ~OfficePreviews() override;

    // The application's one instance, which every file preview uses; none until the application
    // makes it (a preview without it draws no office file).
    static OfficePreviews* shared();
    static void setShared(OfficePreviews* previews);

    const Settings& settings() const { return m_settings; }
    // The first LibreOffice program of the list that exists; empty when none does.
    QString program() const;
    // Whether `path` names an office file that can be drawn here: LibreOffice is there, and the
    // sandbox has not been found unable to start.
    bool draws(const QString& path) const;

    // Starts the preview of the office file at `path`, owned by `owner`. The answer comes later,
    // never before this returns.
    OfficePreviewJob* preview(const QString& path, QObject* owner);

    // Whether a LibreOffice run is going on now.
    bool converting() const { return m_process != nullptr; }

private:
    friend class OfficePreviewJob;
    enum class Sandbox { unknown, checking, usable, unusable };
    struct Task {
        QPointer<OfficePreviewJob> job;
        OfficeFormat::Family family = OfficeFormat::Family::none;
        OfficeWork::Prepared prepared;
    };
    struct Copies;

    void prepared(const std::shared_ptr<Task>& task,
                  const std::variant<OfficeWork::Prepared, OfficeWork::Failure>& result);
    void fail(OfficePreviewJob* job, const QString& why);
    void drop(OfficePreviewJob* job);
    void next();
    void checkSandbox();
    void start(std::shared_ptr<Task> task);
    void ended(const QString& failure);
    void keep(std::shared_ptr<Task> task);
    void endGroup();
    PreviewCache cache() const;

    Settings m_settings;
    Sandbox m_sandbox = Sandbox::unknown;
    std::deque<std::shared_ptr<Task>> m_waiting;
    std::shared_ptr<Task> m_running;
    QProcess* m_process = nullptr;
    QProcess* m_probe = nullptr;
    QTimer m_limit;
    bool m_outOfTime = false;
    QByteArray m_errors; // the end of the running conversion's error output
    QString m_sandboxFailure;
    // The private copies that workers made and the main thread has not yet taken over.
    std::shared_ptr<Copies> m_copies;
};
