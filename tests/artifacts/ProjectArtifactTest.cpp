/*
 * Checks how ProjectArtifact::resolve() turns a link and a project folder into a file URL or into
 * one of the failures outsideProject, missing and unsupported. judge() runs it and folds both
 * endings, return and throw, into one Outcome, so a table can state each expectation as a single
 * value. The ProjectLinks fixture lays out a new project for each of its tests, with neighbours
 * outside it and links that lead in and out. The last test is about file permissions, which do not
 * stop root from reading, so under root it runs a separate program as another user.
 */
#include "ProjectArtifact.h"
#include "ProjectTree.h"

#include <QProcess>
#include <QUrl>

#include <optional>
#include <unistd.h>

namespace {

using Failure = ProjectArtifact::Failure;

// The outcome as one comparable value: the resolved path relative to the project, or the case.
struct Outcome {
    // inside() and failed() each fill one member and leave the other empty, so the defaulted
    // comparison never takes a path for a failure.
    std::optional<QString> path;
    std::optional<Failure::Case> failure;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest prints an Outcome through this operator when an expectation fails. It must stay in
// the namespace of Outcome to be found there. The failure appears as its number, or -1 if neither
// member is set.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (outcome.path)
        return out << "inside " << outcome.path->toStdString();
    return out << "failure " << (outcome.failure ? int(*outcome.failure) : -1);
}

Outcome inside(const QString& path) {
    return {path, std::nullopt};
}
Outcome failed(Failure::Case which) {
    return {std::nullopt, which};
}

// resolve() gets folder, but its answer is measured against canonicalFolder, because the URL it
// returns holds the canonical path. The two differ when the folder is reached through a link. An
// exception of another type is not caught here and fails the test.
Outcome judge(const QString& link, const QUrl& folder, const QString& canonicalFolder) {
    try {
        const ProjectArtifact artifact = ProjectArtifact::resolve(link, folder);
        return inside(ProjectArtifact::pathInside(artifact.url.toLocalFile(), canonicalFolder));
    } catch (const Failure& failure) {
        return failed(failure.which());
    }
}

class ProjectLinks : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file(QStringLiteral("project/report.xlsx"));
        tree.file(QStringLiteral("project/sub/data.csv"));
        tree.file(QStringLiteral("project/sub/a b.csv"));
        // The percent sign is part of this name on disk. The link "sub/%25zz.csv" reaches it,
        // while "sub/%zz.csv" is a broken escape and is refused although a file of just that name
        // exists.
        tree.file(QStringLiteral("project/sub/%zz.csv"));
        tree.file(QStringLiteral("project/报告.csv"));
        tree.file(QStringLiteral("project/README.PDF"));
        tree.file(QStringLiteral("project/archive.zip"));
        tree.file(QStringLiteral("project/noext"));
        // A folder and a pipe with a supported ending: both must count as missing, so the ending
        // alone is not enough. Opening a pipe to read would also block until something writes to
        // it.
        tree.folder(QStringLiteral("project/folder.csv"));
        tree.pipe(QStringLiteral("project/pipe.csv"));
        tree.file(QStringLiteral("outside/secret.csv"));
        // The path of this folder begins with the same characters as "project". A check by string
        // prefix without the closing slash would take its files for project files.
        tree.file(QStringLiteral("projectX/x.csv"));
        // The next links lead out of the project, once as a file and once as a folder on the way,
        // and then from one project file to another. Each is judged by where it ends, not by where
        // it lies.
        tree.link(QStringLiteral("project/link-out.csv"),
                  tree.path(QStringLiteral("outside/secret.csv")));
        tree.link(QStringLiteral("project/dir-out"), tree.path(QStringLiteral("outside")));
        tree.link(QStringLiteral("project/link-in.csv"),
                  tree.path(QStringLiteral("project/report.xlsx")));
        tree.link(QStringLiteral("through-link"), tree.path(QStringLiteral("project")));
        project = tree.path(QStringLiteral("project"));
    }

    ProjectTree tree;
    QString project;
};

// isLocal() looks at the scheme alone, in any letter case. An empty link is local here, although
// resolve() refuses it in the table below.
TEST(ProjectArtifact, LocalLinksAreThoseWithoutSchemeFileOrSandbox) {
    const struct {
        const char* link;
        bool local;
    } cases[] = {
        {"report.xlsx", true},
        {"sub/a%20b.csv", true},
        {"/tmp/x.csv", true},
        {"", true},
        {"file:///tmp/x.csv", true},
        {"FILE:///tmp/x.csv", true},
        {"sandbox:/mnt/x.csv", true},
        {"SandBox:x.csv", true},
        {"https://example.com/a.csv", false},
        {"http://example.com/a.csv", false},
        {"mailto:someone@example.com", false},
        {"ftp://example.com/a.csv", false},
        {"data:text/plain,x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectArtifact::isLocal(QString::fromUtf8(c.link)), c.local) << c.link;
}

TEST_F(ProjectLinks, TableOfLinks) {
    const QString abs = project + u'/';
    // Several rows fix the order of the checks. "%2E%2E" climbs like "..", so escapes are decoded
    // before the dots are folded. "nothing/../report.xlsx" is found though "nothing" does not
    // exist, so the folding works on the text, not on the disk. "../outside/missing.csv" is
    // outside rather than missing, so place is judged before existence. "sub" has no ending and is
    // missing rather than unsupported, so the file is looked for before its type is judged.
    const struct {
        QString link;
        Outcome expected;
    } cases[] = {
        {QStringLiteral("report.xlsx"), inside(QStringLiteral("report.xlsx"))},
        {QStringLiteral("sub/data.csv"), inside(QStringLiteral("sub/data.csv"))},
        {QStringLiteral("./sub//../sub/./data.csv"), inside(QStringLiteral("sub/data.csv"))},
        {QStringLiteral("sub/a%20b.csv"), inside(QStringLiteral("sub/a b.csv"))},
        {QStringLiteral("sub/%25zz.csv"), inside(QStringLiteral("sub/%zz.csv"))},
        {QStringLiteral("%E6%8A%A5%E5%91%8A.csv"), inside(QStringLiteral("报告.csv"))},
        {QStringLiteral("报告.csv"), inside(QStringLiteral("报告.csv"))},
        {QStringLiteral("sub/data.csv?download=1#row=3"), inside(QStringLiteral("sub/data.csv"))},
        {QStringLiteral("sub/data.csv#L3"), inside(QStringLiteral("sub/data.csv"))},
        {QStringLiteral("README.PDF"), inside(QStringLiteral("README.PDF"))},
        {QStringLiteral("link-in.csv"), inside(QStringLiteral("report.xlsx"))},
        {QStringLiteral("file://") + abs + QStringLiteral("report.xlsx"),
         inside(QStringLiteral("report.xlsx"))},
        {QStringLiteral("file:") + abs + QStringLiteral("report.xlsx"),
         inside(QStringLiteral("report.xlsx"))},
        {QStringLiteral("file://localhost") + abs + QStringLiteral("report.xlsx"),
         inside(QStringLiteral("report.xlsx"))},
        {QStringLiteral("file://LOCALHOST") + abs + QStringLiteral("report.xlsx"),
         failed(Failure::outsideProject)},
        {QStringLiteral("file://example.com") + abs + QStringLiteral("report.xlsx"),
         failed(Failure::outsideProject)},
        {QStringLiteral("file://localhost:x") + abs + QStringLiteral("report.xlsx"),
         failed(Failure::outsideProject)},
        {QStringLiteral("SANDBOX:") + abs + QStringLiteral("report.xlsx"),
         inside(QStringLiteral("report.xlsx"))},
        {QStringLiteral("sandbox:/mnt/data/report.xlsx"), failed(Failure::outsideProject)},
        {QStringLiteral("https://example.com/report.xlsx"), failed(Failure::outsideProject)},
        {QStringLiteral("http://example.com/report.xlsx"), failed(Failure::outsideProject)},
        {QStringLiteral("mailto:someone@example.com"), failed(Failure::outsideProject)},
        {QStringLiteral("../outside/secret.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("sub/../../outside/secret.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("sub/%2E%2E/%2E%2E/outside/secret.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("../outside/missing.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("link-out.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("dir-out/secret.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("../projectX/x.csv"), failed(Failure::outsideProject)},
        {tree.path(QStringLiteral("projectX/x.csv")), failed(Failure::outsideProject)},
        {QStringLiteral("."), failed(Failure::outsideProject)},
        {abs, failed(Failure::outsideProject)},
        {QStringLiteral(".."), failed(Failure::outsideProject)},
        {QString(), failed(Failure::outsideProject)},
        {QStringLiteral("#only-fragment"), failed(Failure::outsideProject)},
        {QStringLiteral("sub/%zz.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("sub/data.csv%2"), failed(Failure::outsideProject)},
        {QStringLiteral("sub/data%00.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("%FF.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("sub/data\n.csv"), failed(Failure::outsideProject)},
        {QStringLiteral("folder.csv"), failed(Failure::missing)},
        {QStringLiteral("sub"), failed(Failure::missing)},
        {QStringLiteral("nothing.csv"), failed(Failure::missing)},
        {QStringLiteral("nothing/../report.xlsx"), inside(QStringLiteral("report.xlsx"))},
        {QStringLiteral("pipe.csv"), failed(Failure::missing)},
        {QStringLiteral("archive.zip"), failed(Failure::unsupported)},
        {QStringLiteral("noext"), failed(Failure::unsupported)},
    };
    // The project path is already canonical, as ProjectTree::path() builds on the canonical base,
    // so it can serve both as the folder and as the base for comparing.
    const QUrl folder = QUrl::fromLocalFile(project);
    for (const auto& c : cases)
        EXPECT_EQ(judge(c.link, folder, project), c.expected) << c.link.toStdString();
}

TEST_F(ProjectLinks, WithoutProjectFolderEveryLinkIsOutside) {
    // One URL is empty and the other is not a file URL. Neither names a local folder, so even a
    // link to a file that exists must fail.
    for (const QUrl& folder : {QUrl(), QUrl(QStringLiteral("https://example.com/project"))})
        EXPECT_EQ(judge(QStringLiteral("report.xlsx"), folder, project),
                  failed(Failure::outsideProject));
}

TEST_F(ProjectLinks, FolderReachedThroughLinkStillHoldsItsFiles) {
    const QUrl folder = QUrl::fromLocalFile(tree.path(QStringLiteral("through-link")));
    const ProjectArtifact artifact =
        ProjectArtifact::resolve(QStringLiteral("sub/data.csv"), folder);
    // The URL names the real folder, not "through-link". Code that compares it with a project path
    // must use the canonical form of that path.
    EXPECT_EQ(artifact.url, QUrl::fromLocalFile(project + QStringLiteral("/sub/data.csv")));
}

TEST_F(ProjectLinks, FailuresCarryTheirSentences) {
    EXPECT_STREQ(Failure(Failure::outsideProject).what(), "此链接不在当前项目文件夹内。");
    EXPECT_EQ(Failure(Failure::missing).description(),
              QStringLiteral("找不到可读取的文件。它可能已移动，或生成时没有保存到项目。"));
    EXPECT_EQ(Failure(Failure::unsupported).description(),
              QStringLiteral("此类型的文件无法从聊天中预览。请从项目文件夹打开。"));
}

TEST(ProjectArtifact, SupportsTheTwentySixTypes) {
    EXPECT_EQ(ProjectArtifact::supportedExtensions().size(), 26);
    for (const char* extension : {"xlsx", "numbers", "heic", "webp", "log", "key"})
        EXPECT_TRUE(
            ProjectArtifact::supportedExtensions().contains(QString::fromLatin1(extension)));
    // The extension is what follows the last dot of the last path part, in lower case:
    // "a/b.tar.CSV" gives "csv". The dot in the folder "a.b" does not count, nor does the one that
    // starts ".xlsx".
    EXPECT_EQ(ProjectArtifact::extension(QStringLiteral("a/b.tar.CSV")), QStringLiteral("csv"));
    EXPECT_EQ(ProjectArtifact::extension(QStringLiteral("a.b/noext")), QString());
    EXPECT_EQ(ProjectArtifact::extension(QStringLiteral("dir/.xlsx")), QString());
}

// A file the user may not read is missing. Tests run as root in CI, where every file is readable,
// so the judgement runs in a small program as the unprivileged user "nobody".
TEST(ProjectArtifact, FileTheUserCannotReadIsMissing) {
    // The session's own temporary folder is private to root; /tmp is open to every user.
    ProjectTree tree(QStringLiteral("/tmp/zt-links-XXXXXX"));
    const QString project = tree.folder(QStringLiteral("project"));
    tree.file(QStringLiteral("project/open.csv"));
    const QString closed = tree.file(QStringLiteral("project/closed.csv"));
    // A temporary folder is created for its owner alone. Another user needs the execute bit on
    // this folder and on the project to reach any file below, so without these two calls open.csv
    // would fail as well.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(project).constData(), 0755), 0);
    ASSERT_EQ(
        ::chmod(QFile::encodeName(tree.path(QStringLiteral("project/open.csv"))).constData(), 0644),
        0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0000), 0);

    // Without root rights mode 0000 shuts out this process too, though it owns the file, so the
    // link can be judged right here and the probe is not needed.
    if (::geteuid() != 0) {
        EXPECT_EQ(judge(QStringLiteral("closed.csv"), QUrl::fromLocalFile(project), project),
                  failed(Failure::missing));
        return;
    }
    // The probe is copied where "nobody" may run it, whatever the build folder's permissions.
    const QString probe = tree.path(QStringLiteral("probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_LINK_PROBE), probe));
    ASSERT_EQ(::chmod(QFile::encodeName(probe).constData(), 0755), 0);
    // The groups are cleared as well, since the process would otherwise keep root's supplementary
    // groups and the access they give. If setpriv does not start, the wait fails and the output is
    // empty, so neither comparison below can pass by accident.
    const auto runAsNobody = [&](const QString& link) {
        QProcess process;
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), probe, link, project});
        EXPECT_TRUE(process.waitForFinished(30'000));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    // The readable file comes first as a control. It shows that the probe runs and reaches the
    // project as this user, so the failure of closed.csv comes from the mode of that file.
    EXPECT_EQ(runAsNobody(QStringLiteral("open.csv")),
              QStringLiteral("ok ") + project + QStringLiteral("/open.csv"));
    EXPECT_EQ(runAsNobody(QStringLiteral("closed.csv")),
              QStringLiteral("failure %1").arg(int(Failure::missing)));
}

} // namespace
