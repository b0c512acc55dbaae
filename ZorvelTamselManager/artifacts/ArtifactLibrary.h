#pragma once

#include "ArtifactWorkspace.h"
#include "WorkbookEngine.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>

// The process-wide artifact store: lists a project's artifacts and keeps every changed content
// as a version in a private, content-addressed history per workspace. Every operation runs on the
// store's one worker thread, one at a time in the order asked; callers await the result, and a
// failure is rethrown in the caller (WorkbookEngine::Failure, or the link rule's failure).
// Nothing in the history is ever deleted.
class ArtifactLibrary {
public:
    struct Version {
        QUuid id;
        QDateTime date; // when it was recorded, UTC
        QString reason;
        QString digest; // SHA-256 of the stored bytes, lower-case hexadecimal
        bool operator==(const Version&) const = default;
    };

    struct Item {
        QString path;            // relative to the workspace root, components joined by "/"
        std::optional<QUrl> url; // the live file; absent when it no longer resolves inside
        QDateTime date;
        QList<Version> versions; // newest first
    };

    struct Inventory {
        QList<Item> items;          // newest first
        bool limited = false;       // the walk stopped early or a backup did not fit the budget
        bool captureFailed = false; // at least one backup of the scan failed
    };

    // The history of one workspace as "index.json" holds it: versions oldest first.
    struct Manifest {
        QMap<QString, QList<Version>> paths;

        // Throws WorkbookEngine::Failure naming `file` when a key is missing or has the wrong type.
        static Manifest decode(const QByteArray& json, const QString& file);
        QByteArray encode() const;
    };

    static constexpr qint64 limit = 104'857'600;
    static constexpr qint64 captureBudget = 100'663'296;
    static constexpr int captureCount = 240;
    static constexpr int visitLimit = 4'000;
    static constexpr int depthLimit = 6;
    static const QSet<QString>& ignoredDirectories();

    // The date of an item that has neither a readable live file nor a version.
    static QDateTime distantPast();

    // A page (or any helper answer) and the digest of the workbook it was read from.
    struct WorkbookRead {
        WorkbookEngine::Result result;
        QString digest;
    };

    // A store whose history lives in `supportFolder` + "/ArtifactHistory" and whose workbook
    // operations run `helper`. Touches nothing on disk until the first version is written.
    explicit ArtifactLibrary(const QString& supportFolder, WorkbookEngine::Helper helper = {});
    ~ArtifactLibrary();
    ArtifactLibrary(const ArtifactLibrary&) = delete;
    ArtifactLibrary& operator=(const ArtifactLibrary&) = delete;

    QString storage() const { return m_storage; }
    QString workspaceFolder(const ArtifactWorkspace& workspace) const;

    // Lists the workspace's artifacts and, with a reason, records every changed one under it.
    // Without a reason nothing is written. A stop request ends the walk early and still returns
    // what was seen. Throws when the manifest cannot be read or a changed one cannot be written.
    QCoro::Task<Inventory> scan(ArtifactWorkspace workspace, std::optional<QString> reason,
                                std::stop_token stop = {});

    // Where a version's bytes are stored; does not check that the file exists.
    QCoro::Task<QUrl> versionURL(Version version, QString path, ArtifactWorkspace workspace);

    // Runs a request on the artifact's live workbook (its `path` is set here) and hands back the
    // answer with the digest of what was read. Fails with
    // "工作簿已被其他操作改动。请重新载入，再保存 您的修改。" when the workbook changed while the
    // helper ran.
    QCoro::Task<WorkbookRead> readWorkbook(QString path, ArtifactWorkspace workspace,
                                           WorkbookEngine::Request request);

    // Runs an "edit", "chart" or "pivot" into a hidden staging file beside the live workbook and
    // moves it into place, provided the workbook still has the `expected` digest before, during
    // and after; records the old content as "编辑前" and the new one under the operation's reason.
    // `path` and `output` of the request are set here.
    QCoro::Task<WorkbookEngine::Result> updateWorkbook(QString path, ArtifactWorkspace workspace,
                                                       WorkbookEngine::Request request,
                                                       QString expected);

    // Compares two stored version files: `before` is the version chosen to compare with,
    // `after` the one picked. Reads and records nothing itself.
    QCoro::Task<WorkbookEngine::Result> compareWorkbooks(QUrl before, QUrl after);

    // The reason a save records its new content under.
    static QString reasonFor(const QString& operation);

    // Runs `work` on the store's thread after every operation asked before it, and hands back
    // its result or rethrows its exception. Store operations are built on this; the helpers below
    // may only be called from inside it.
    template <typename Work> QCoro::Task<std::invoke_result_t<Work&>> perform(Work work);

    // Reads a regular file of at most `limit` bytes without following a final symbolic link or
    // blocking on a pipe or device; larger files fail with "文件超过 100 MB。". Any thread.
    static QByteArray readFile(const QString& path);

    // Store thread only. Loading a workspace's manifest opens its history: the first time in the
    // life of this store, what saves killed midway left there goes first (removeTornSaves).
    Manifest loadManifest(const QString& directory) const;
    // Adds a version unless the path's newest version has the same digest; true when it did.
    bool record(const QByteArray& bytes, const QString& path, const QString& reason,
                const QString& directory, Manifest& manifest) const;
    void writeManifest(const Manifest& manifest, const QString& directory) const;
    QString versionFile(const QString& digest, const QString& path, const QString& directory) const;

private:
    // A version or manifest save killed between naming its new file and putting it in place
    // leaves that complete copy beside it ("<name>.XXXXXX") for good: in "versions" a copy of a
    // project file the history never listed. Before this store's first save into the workspace
    // (every operation runs on its one thread), those copies are removed.
    void removeTornSaves(const QString& directory) const;
    // `record` with the digest already computed.
    bool recordDigest(const QByteArray& bytes, const QString& digest, const QString& path,
                      const QString& reason, const QString& directory, Manifest& manifest) const;
    Inventory scanNow(const ArtifactWorkspace& workspace, const std::optional<QString>& reason,
                      const std::stop_token& stop) const;
    WorkbookRead readWorkbookNow(const QString& path, const ArtifactWorkspace& workspace,
                                 WorkbookEngine::Request request) const;
    WorkbookEngine::Result updateWorkbookNow(const QString& path,
                                             const ArtifactWorkspace& workspace,
                                             WorkbookEngine::Request request,
                                             const QString& expected) const;

    template <typename T> struct Outcome {
        std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
        std::exception_ptr error;
    };

    QString m_storage;
    WorkbookEngine::Helper m_helper;
    // Workspace folders whose history this store has opened; store thread only.
    mutable QSet<QString> m_tidied;
    QThreadPool m_worker;
};

template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> ArtifactLibrary::perform(Work work) {
    using Result = std::invoke_result_t<Work&>;
    // Exceptions are caught on the worker and rethrown here, in the caller's thread: QtConcurrent
    // would otherwise turn them into QUnhandledException and lose the message.
    QFuture<Outcome<Result>> future =
        QtConcurrent::run(&m_worker, [work = std::move(work)]() mutable {
            Outcome<Result> outcome;
            try {
                if constexpr (std::is_void_v<Result>)
                    work();
                else
                    outcome.value = work();
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    Outcome<Result> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome.value);
}
