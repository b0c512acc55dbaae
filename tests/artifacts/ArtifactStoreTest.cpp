/*
 * Tests what lies beneath a scan: workspace identity, resolving and reading files, the manifest
 * format, recording versions, clearing up after killed saves, and the queue that operations run
 * on. Each workspace has a history folder with index.json and a versions folder, whose files are
 * named by content digest plus lower-case extension. The manifest ties project paths to those
 * files, so several tests place or damage index.json first, run a scan, and then check both the
 * result and the disk. Tests without the fixture need at most a temporary tree.
 */
#include "ArtifactTesting.h"
#include "ProjectArtifact.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString tooLarge = QStringLiteral("文件超过 100 MB。");
// Has the form of a digest, 64 lower-case hex digits, without any stored file behind it.
const QString someDigest = QString(64, u'a');

// Returns the failure sentence, or an empty string when the read succeeded. Other exception types
// pass through and fail the test.
QString readFailure(const QString& path) {
    try {
        ArtifactLibrary::readFile(path);
        return {};
    } catch (const WorkbookEngine::Failure& failure) {
        return failure.message();
    }
}

// Digests name files and are compared as text, so the letter case matters as much as the value.
// Empty input has a digest of its own.
TEST(ArtifactWorkspace, HashIsLowerCaseSha256) {
    EXPECT_EQ(ArtifactWorkspace::hash(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(ArtifactWorkspace::hash("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(ArtifactWorkspace, IdIsHashOfAccountNulAndResolvedRoot) {
    ProjectTree tree;
    const QString folder = tree.folder(QStringLiteral("项目"));
    tree.link(QStringLiteral("alias"), folder);

    const ArtifactWorkspace direct = ArtifactWorkspace::forProject(QStringLiteral("alice"), folder);
    QByteArray identity = QByteArrayLiteral("alice");
    // The NUL keeps the two parts apart: without it, account "ab" with root "c" would hash like
    // account "a" with root "bc".
    identity.append('\0');
    identity.append(folder.toUtf8());
    EXPECT_EQ(direct.id, ArtifactWorkspace::hash(identity));
    EXPECT_EQ(direct.root, QUrl::fromLocalFile(folder));

    // Links and "." are resolved before hashing, so one folder reached by two routes shares one
    // history.
    const ArtifactWorkspace throughLink = ArtifactWorkspace::forProject(
        QStringLiteral("alice"), tree.path(QStringLiteral("alias/./")));
    EXPECT_EQ(throughLink, direct);
    // Equal workspaces must hash equally to work as keys in a hash container.
    EXPECT_EQ(qHash(throughLink), qHash(direct));
    EXPECT_NE(ArtifactWorkspace::forProject(QStringLiteral("bob"), folder).id, direct.id);
}

TEST_F(ArtifactFixture, LiveFileResolvesInsideAndRefusesMovedPaths) {
    put(QStringLiteral("sub/a.csv"));
    // Points to a file within the project, so a check that merely asks whether the target is
    // inside would accept it. It is refused because the resolved path differs from the one asked
    // for.
    tree.link(QStringLiteral("project/alias.csv"), project(QStringLiteral("sub/a.csv")));
    tree.file(QStringLiteral("outside.csv"));

    EXPECT_EQ(workspace.liveFile(QStringLiteral("sub/a.csv")),
              QUrl::fromLocalFile(project(QStringLiteral("sub/a.csv"))));
    try {
        workspace.liveFile(QStringLiteral("alias.csv"));
        ADD_FAILURE() << "a link inside the project is not its artifact's file";
    } catch (const WorkbookEngine::Failure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("文件路径已改变。请刷新成果列表。"));
    }
    // Leaving the project and naming a missing file both fail while the path is being resolved.
    EXPECT_THROW(workspace.liveFile(QStringLiteral("../outside.csv")), ProjectArtifact::Failure);
    EXPECT_THROW(workspace.liveFile(QStringLiteral("gone.csv")), ProjectArtifact::Failure);
}

TEST(ArtifactLibrary, ReadsUpToOneHundredMebibytes) {
    ProjectTree tree;
    // The limit itself is still allowed; one byte more is refused. Sparse files give the size
    // without writing that much data.
    const QString exact = tree.sparse(QStringLiteral("exact.csv"), ArtifactLibrary::limit);
    EXPECT_EQ(ArtifactLibrary::readFile(exact).size(), ArtifactLibrary::limit);
    const QString over = tree.sparse(QStringLiteral("over.csv"), ArtifactLibrary::limit + 1);
    EXPECT_EQ(readFailure(over), tooLarge);
    // An empty file is a valid read with no bytes, not a failure.
    EXPECT_EQ(ArtifactLibrary::readFile(tree.file(QStringLiteral("empty.csv"), {})), QByteArray());
}

TEST(ArtifactLibrary, ReadRefusesPipesAndLinksWithoutBlocking) {
    ProjectTree tree;
    // Opening a pipe for reading normally waits for a writer. None exists here, so a plain open
    // would hang the test.
    const QString pipe = tree.pipe(QStringLiteral("pipe.csv"));
    const QString target = tree.file(QStringLiteral("target.csv"));
    const QString link = tree.link(QStringLiteral("link.csv"), target);
    // Both give the general sentence for an unreadable file, the link even though its target could
    // be read. A missing file gets a sentence of its own below.
    EXPECT_TRUE(readFailure(pipe).startsWith(QStringLiteral("无法读取“")));
    EXPECT_TRUE(readFailure(link).startsWith(QStringLiteral("无法读取“")));
    EXPECT_TRUE(
        readFailure(tree.path(QStringLiteral("none.csv"))).contains(QStringLiteral("不存在")));
}

TEST(ArtifactLibrary, ManifestRoundTripsAndWritesUpperCaseIds) {
    ArtifactLibrary::Manifest manifest;
    // Dates are stored as seconds counted from 978'307'200'000 ms of Unix time, so the extra 1'500
    // ms must appear as 1.5.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(978'307'200'000 + 1'500, Qt::UTC);
    const ArtifactLibrary::Version version{QUuid::createUuid(), date, QStringLiteral("任务前"),
                                           someDigest};
    // The same version twice checks that decoding keeps the length of a list and does not merge
    // equal entries.
    manifest.paths[QStringLiteral("a/b.csv")] = {version, version};

    const QByteArray json = manifest.encode();
    const QJsonObject stored = QJsonDocument::fromJson(json)
                                   .object()[QStringLiteral("paths")]
                                   .toObject()[QStringLiteral("a/b.csv")]
                                   .toArray()[0]
                                   .toObject();
    // QUuid writes lower-case letters, hence the conversion before comparing.
    EXPECT_EQ(stored[QStringLiteral("id")].toString(),
              version.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_DOUBLE_EQ(stored[QStringLiteral("date")].toDouble(), 1.5);
    // The manifest is written compactly, on a single line.
    EXPECT_FALSE(json.contains('\n'));

    const auto decoded = ArtifactLibrary::Manifest::decode(json, QStringLiteral("index.json"));
    EXPECT_EQ(decoded.paths, manifest.paths);
}

TEST_F(ArtifactFixture, ManifestThatCannotBeDecodedFailsTheScanAndIsKept) {
    put(QStringLiteral("a.csv"));
    // A well-formed version from which the damaged ones are derived by replacing one part.
    const QString version =
        QStringLiteral(
            R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","date":1.5,"reason":"任务前","digest":"%1"})")
            .arg(someDigest);
    // Covers wrong outer shapes, text after the end, wrong value types and malformed values. The
    // digest matters most, as it becomes part of a file name: one containing "../" would lead out
    // of the versions folder, and an upper-case one would not match the stored names.
    const QStringList broken = {
        QStringLiteral("not json"),
        QStringLiteral("[]"),
        QStringLiteral("{}"),
        QStringLiteral(R"({"paths":[]})"),
        QStringLiteral(R"({"paths":{"a.csv":{}}})"),
        QStringLiteral(R"({"paths":{"a.csv":[1]}})"),
        QStringLiteral(R"({"paths":{"a.csv":[%1]}} trailing)").arg(version),
        QString(version).replace(QStringLiteral(R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"),
                                 QString()),
        QString(version).replace(QStringLiteral(R"("date":1.5,)"), QString()),
        QString(version).replace(QStringLiteral(R"("reason":"任务前",)"), QString()),
        QString(version).replace(QStringLiteral(R"(,"digest":")") + someDigest + u'"', QString()),
        QString(version).replace(QStringLiteral("6F9619FF-"), QStringLiteral("not-a-uuid-")),
        QString(version).replace(QStringLiteral("1.5"), QStringLiteral(R"("1.5")")),
        QString(version).replace(QStringLiteral(R"("任务前")"), QStringLiteral("7")),
        QString(version).replace(someDigest, QStringLiteral("../../../../etc/passwd")),
        QString(version).replace(someDigest, someDigest.toUpper()),
        QString(version).replace(QStringLiteral("1.5"), QStringLiteral("1e300")),
        // Text UTF-8 cannot carry would change at the next write.
        QString(version).replace(QStringLiteral("任务前"), QStringLiteral("\\udc00")),
        QStringLiteral(R"({"paths":{"a\ud800.csv":[%1]}})").arg(version),
    };
    ASSERT_TRUE(QDir().mkpath(history()));
    for (QString text : broken) {
        // A text that starts with an id is a lone version and is wrapped into a manifest for
        // a.csv; other texts are written as they stand.
        if (text.startsWith(QStringLiteral(R"({"id")")))
            text = QStringLiteral(R"({"paths":{"a.csv":[%1]}})").arg(text);
        const QByteArray bytes = text.toUtf8();
        tree.file(QStringLiteral("support/ArtifactHistory/") + workspace.id +
                      QStringLiteral("/index.json"),
                  bytes);
        // A reason is given so that the scan would normally save. It has to fail before that, or a
        // new manifest would replace the damaged one and lose what can still be recovered from it.
        const QString failure = scanFailure(QStringLiteral("任务前"));
        EXPECT_TRUE(failure.contains(QStringLiteral("已损坏"))) << bytes.toStdString();
        EXPECT_EQ(contents(history(QStringLiteral("index.json"))), bytes);
        // The manifest is read before any backup, so no version file has been started.
        EXPECT_FALSE(QFileInfo::exists(history(QStringLiteral("versions"))));
    }
}

TEST_F(ArtifactFixture, ManifestIgnoresUnknownKeysAndTakesWholeSecondDates) {
    put(QStringLiteral("a.csv"), "new");
    // The id is in lower case here although the store writes upper case; both are accepted.
    // "extra" and "x" stand for keys the decoder does not know, one at the top and one inside a
    // version.
    tree.file(
        QStringLiteral("support/ArtifactHistory/") + workspace.id + QStringLiteral("/index.json"),
        QStringLiteral(R"({"extra":1,"paths":{"gone.csv":[{"id":"6f9619ff-8b86-d011-b42d-)"
                       R"(00c04fc964ff","date":100,"reason":"任务后","digest":"%1","x":[]}]}})")
            .arg(someDigest)
            .toUtf8());
    const auto inventory = scan(QStringLiteral("任务前"));
    const auto* gone = find(inventory, QStringLiteral("gone.csv"));
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->url);
    // 100 seconds after 978'307'200'000 ms is 978'307'300'000 ms. JSON written without a fraction
    // must be read like one with it.
    EXPECT_EQ(gone->date, QDateTime::fromMSecsSinceEpoch(978'307'300'000, Qt::UTC));
    EXPECT_EQ(gone->versions.constFirst().reason, QStringLiteral("任务后"));
}

TEST_F(ArtifactFixture, UnreadableManifestFailsTheScan) {
    // A folder in place of the manifest exists but cannot be read. Treating that like a missing
    // manifest would start an empty history over the old one.
    ASSERT_TRUE(QDir().mkpath(history(QStringLiteral("index.json"))));
    put(QStringLiteral("a.csv"));
    EXPECT_TRUE(scanFailure(QStringLiteral("任务前")).startsWith(QStringLiteral("无法读取“")));
    EXPECT_TRUE(QFileInfo(history(QStringLiteral("index.json"))).isDir());
}

TEST_F(ArtifactFixture, RecordingKeepsOneFilePerContentAndExtension) {
    ArtifactLibrary::Manifest manifest;
    const QString folder = history();
    // The return value tells whether a version was added. Repeating the newest content of a path
    // adds none, while the same bytes under another path do, because each path has its own list.
    EXPECT_TRUE(
        library.record("A", QStringLiteral("x.CSV"), QStringLiteral("编辑前"), folder, manifest));
    EXPECT_FALSE(
        library.record("A", QStringLiteral("x.CSV"), QStringLiteral("编辑前"), folder, manifest));
    EXPECT_TRUE(
        library.record("A", QStringLiteral("y.csv"), QStringLiteral("编辑前"), folder, manifest));
    EXPECT_TRUE(library.record("B", QStringLiteral("x.CSV"), QStringLiteral("编辑单元格"), folder,
                               manifest));
    // "A" is old content for x.CSV, but the newest is "B", so this counts as a change and makes
    // the third version.
    EXPECT_TRUE(library.record("A", QStringLiteral("x.CSV"), QStringLiteral("编辑单元格"), folder,
                               manifest));

    EXPECT_EQ(manifest.paths[QStringLiteral("x.CSV")].size(), 3);
    EXPECT_EQ(manifest.paths[QStringLiteral("y.csv")].size(), 1);
    const QStringList stored = QDir(history(QStringLiteral("versions"))).entryList(QDir::Files);
    // Four versions were recorded from two contents. ".CSV" and ".csv" fall together, which leaves
    // two files.
    EXPECT_EQ(stored, QStringList({ArtifactWorkspace::hash("A") + QStringLiteral(".csv"),
                                   ArtifactWorkspace::hash("B") + QStringLiteral(".csv")}));
    // Recording touches the manifest only in memory.
    EXPECT_FALSE(QFileInfo::exists(history(QStringLiteral("index.json"))));
}

TEST_F(ArtifactFixture, FirstRecordingCreatesPrivateFolders) {
    put(QStringLiteral("a.csv"));
    scan(QStringLiteral("成果扫描"));
    // Mode 0700 gives access to the owner alone. Every level is checked, since each folder has a
    // mode of its own.
    for (const QString& folder : {tree.path(QStringLiteral("support")), library.storage(),
                                  history(), history(QStringLiteral("versions"))})
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
}

// A version or manifest save killed between naming its copy and renaming it over the file
// leaves "<name>.XXXXXX" (six letters); the next store to open the history removes exactly those.
TEST_F(ArtifactFixture, OpeningAHistoryRemovesOnlyTheCopiesThatKilledSavesLeft) {
    put(QStringLiteral("a.csv"), "project data");
    // Builds a real history first, so that there is a version and a manifest which the clean-up
    // must leave alone.
    scan(QStringLiteral("任务前"));
    const QString digest = ArtifactWorkspace::hash("project data");
    const QString versions = history(QStringLiteral("versions")) + u'/';
    // The names the clean-up matches: a digest, a recorded type in lower case and six letters of
    // either case, or index.json with six letters. The digest need not be in the manifest, since a
    // killed save may never have got that far.
    const QStringList torn = {
        versions + digest + QStringLiteral(".csv.AbCdEf"),
        versions + someDigest + QStringLiteral(".xlsx.QwErTy"),
        versions + someDigest + QStringLiteral(".numbers.zzzzzz"),
        history(QStringLiteral("index.json.ZyXwVu")),
    };
    // The tree helper takes paths relative to its root, so the absolute ones are converted.
    for (const QString& path : torn)
        tree.file(QDir(tree.path()).relativeFilePath(path), "a copy of a project file");
    // What the store's saves never name so: other lengths, digits, upper-case digests or
    // extensions, types it does not record, other files' names; the right name on a folder, on a
    // link, and outside the history's own folders.
    const QStringList kept = {
        versions + digest + QStringLiteral(".csv"),
        versions + digest + QStringLiteral(".csv.AbC1Ef"),
        versions + digest + QStringLiteral(".csv.AbCdE"),
        versions + digest + QStringLiteral(".csv.AbCdEfG"),
        versions + digest + QStringLiteral(".CSV.AbCdEf"),
        versions + digest.toUpper() + QStringLiteral(".csv.AbCdEf"),
        versions + digest + QStringLiteral(".exe.AbCdEf"),
        versions + digest + QStringLiteral(".AbCdEf"),
        versions + QStringLiteral("index.json.AbCdEf"),
        history(QStringLiteral("index.json")),
        history(QStringLiteral("index.json.AbCdE")),
        history(QStringLiteral("notes.json.AbCdEf")),
        history(digest + QStringLiteral(".csv.AbCdEf")),
        project(QStringLiteral("a.csv.AbCdEf")),
        library.storage() + QStringLiteral("/index.json.AbCdEf"),
    };
    // The real version and manifest are in this list too and already exist; overwriting them with
    // "keep" would destroy the history under test.
    for (const QString& path : kept)
        if (!QFileInfo::exists(path))
            tree.file(QDir(tree.path()).relativeFilePath(path), "keep");
    // FoLdEr and LiNkEd are six letters long, so these two names match and just the kind of entry
    // protects them.
    const QString folder = versions + digest + QStringLiteral(".csv.FoLdEr");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = tree.file(QStringLiteral("outside.csv"), "keep");
    const QString link = history(QStringLiteral("index.json.LiNkEd"));
    ASSERT_TRUE(QFile::link(target, link));
    // The real files do not contain "keep", so the contents are noted before the clean-up and
    // compared afterwards.
    QMap<QString, QByteArray> before;
    for (const QString& path : kept)
        before[path] = contents(path);

    // A new store is needed because the fixture's own has opened this history already.
    ArtifactLibrary reopened(tree.path(QStringLiteral("support")));
    // Without a reason nothing is recorded, yet the clean-up still has to run.
    const auto inventory = await(reopened.scan(workspace, std::nullopt));

    for (const QString& path : torn)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_EQ(contents(path), before[path]) << path.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(target), "keep");
    ASSERT_EQ(inventory.items.size(), 1);
    EXPECT_EQ(inventory.items.first().versions.size(), 1) << "the history itself is untouched";
}

TEST_F(ArtifactFixture, VersionUrlNamesTheStoredFileEvenWhenRemoved) {
    put(QStringLiteral("Sheet.XLSX"), "bytes");
    const auto inventory = scan(QStringLiteral("成果扫描"));
    const auto version = inventory.items.constFirst().versions.constFirst();
    // The name is put together from the digest and the lower-cased extension of the path, so .XLSX
    // leads to a stored .xlsx.
    const QUrl url = await(library.versionURL(version, QStringLiteral("Sheet.XLSX"), workspace));
    EXPECT_EQ(url.toLocalFile(), history(QStringLiteral("versions/")) +
                                     ArtifactWorkspace::hash("bytes") + QStringLiteral(".xlsx"));
    EXPECT_EQ(contents(url.toLocalFile()), QByteArray("bytes"));
    QFile::remove(url.toLocalFile());
    // The file's absence does not make the call fail; a caller learns of it when opening the URL.
    EXPECT_EQ(await(library.versionURL(version, QStringLiteral("Sheet.XLSX"), workspace)), url);
}

TEST_F(ArtifactFixture, OperationsRunOneAtATimeOffTheCallersThread) {
    std::atomic<int> running = 0;
    // The highest number of operations seen inside the work at once. It stays at 1 if they never
    // overlap.
    std::atomic<int> most = 0;
    QList<int> order;
    std::vector<QCoro::Task<QThread*>> tasks;
    for (int i = 0; i < 6; ++i) {
        // The index is copied because the loop variable moves on. The rest is held by reference,
        // so the tasks have to be awaited before these locals go out of scope.
        tasks.push_back(library.perform([&, i] {
            most = std::max(most.load(), ++running);
            // Keeps each operation busy long enough for an overlap to show.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The list has no lock of its own and relies on the very rule being tested, one
            // operation at a time.
            order.append(i);
            --running;
            return QThread::currentThread();
        }));
    }
    put(QStringLiteral("a.csv"));
    // Both scans are queued behind the six operations, and the first must finish before the second
    // compares contents.
    auto first = library.scan(workspace, QStringLiteral("任务前"));
    auto second = library.scan(workspace, QStringLiteral("任务后"));
    for (auto& task : tasks)
        EXPECT_NE(await(std::move(task)), QThread::currentThread());
    // Awaited in reverse on purpose: the order of running comes from the order of the calls, not
    // from who waits first.
    await(std::move(second));
    await(std::move(first));
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(order, QList<int>({0, 1, 2, 3, 4, 5}));
    // Both scans saw the same content, one after the other: one version.
    EXPECT_EQ(scan().items.constFirst().versions.size(), 1);
}

TEST_F(ArtifactFixture, WorkFailuresReachTheCallerUnchanged) {
    // The body only throws, so the return type is spelled out; it would otherwise be deduced as
    // void.
    auto task = library.perform([]() -> int {
        throw WorkbookEngine::Failure(
            QStringLiteral("工作簿组件未完成操作。原文件未保存这次修改。"));
    });
    try {
        await(std::move(task));
        ADD_FAILURE();
    } catch (const WorkbookEngine::Failure& failure) {
        EXPECT_EQ(failure.message(),
                  QStringLiteral("工作簿组件未完成操作。原文件未保存这次修改。"));
    }
    // An exception from path resolution must arrive with its own type, not turned into a general
    // one.
    auto missing = library.perform([] {
        return ProjectArtifact::resolvePath(QStringLiteral("/x.csv"),
                                            QStringLiteral("/nonexistent"));
    });
    EXPECT_THROW(await(std::move(missing)), ProjectArtifact::Failure);
}

} // namespace
