/*
 * Checks how ArtifactCopy::save puts a copy of a file at a destination: through a hidden staging
 * file in the destination's folder that then replaces what is there. The local save() wrapper
 * turns a thrown failure into an optional message, so a test compares one value for success and
 * failure alike. Besides that result, the tests check contents, modes, links and leftover staging
 * files. The last test needs a user without write access, so as root it runs the copy in a
 * separate program.
 */
#include "ArtifactCopy.h"
#include "ProjectTree.h"
#include "WorkbookEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

namespace {

// The marker text keeps a file that cannot be opened from passing as an empty one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList stagingLeft(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".zorvel-copy-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

// The failure's sentence, or nothing when the copy went through.
std::optional<QString> save(const QString& source, const QString& destination) {
    // Only this failure type is turned into text; other exceptions would end the test as an error.
    try {
        ArtifactCopy::save(source, destination);
        return std::nullopt;
    } catch (const WorkbookEngine::Failure& failure) {
        return failure.message();
    }
}

TEST(ArtifactCopy, StagingNameIsHiddenWithAnUpperCaseUuid) {
    const QString name = ArtifactCopy::stagingName();
    // The anchored pattern has to cover the whole name, so extra characters or lower-case digits
    // fail.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QStringLiteral("\\.zorvel-copy-[0-9A-F]{8}-[0-9A-F]{4}-"
                                                      "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    // Two copies into one folder at the same time would otherwise write to the same staging file.
    EXPECT_NE(name, ArtifactCopy::stagingName());
}

TEST(ArtifactCopy, CopiesToANewDestinationWithTheSourcePermissions) {
    ProjectTree tree;
    const QString source = tree.file(QStringLiteral("project/报告.md"), "# 报告\n");
    // 0640 differs from the 0644 that new files commonly get, so finding it at the destination
    // shows that it came from the source.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    const QString destination = tree.folder(QStringLiteral("out")) + QStringLiteral("/副本 1.md");
    EXPECT_EQ(save(source, destination), std::nullopt);
    EXPECT_EQ(contentOf(destination), QByteArray("# 报告\n"));
    EXPECT_EQ(modeOf(destination), mode_t(0640));
    EXPECT_EQ(contentOf(source), QByteArray("# 报告\n"));
}

TEST(ArtifactCopy, ReplacesAnExistingDestinationAndLeavesNoStagingFile) {
    ProjectTree tree;
    const QString source = tree.file(QStringLiteral("project/data.csv"), "new,content\n");
    // The new content has 12 bytes. Writing over the old file without cutting it off would leave
    // 99,988 old bytes behind it.
    const QString destination =
        tree.file(QStringLiteral("out/data.csv"), QByteArray(100'000, 'o')); // longer than new
    // A dangling link at the destination is something that exists, and is replaced too.
    const QString dangling =
        tree.link(QStringLiteral("out/gone.csv"), tree.path(QStringLiteral("nowhere.csv")));
    for (const QString& target : {destination, dangling}) {
        EXPECT_EQ(save(source, target), std::nullopt);
        EXPECT_EQ(contentOf(target), QByteArray("new,content\n"));
        // Writing through the dangling link would create nowhere.csv and leave the link standing.
        // The link itself must give way to a regular file.
        EXPECT_FALSE(QFileInfo(target).isSymLink());
    }
    EXPECT_EQ(stagingLeft(tree.path(QStringLiteral("out"))), QStringList());
}

TEST(ArtifactCopy, SavingOntoTheFileItselfDoesNothing) {
    ProjectTree tree;
    const QString source = tree.file(QStringLiteral("project/book.xlsx"), "workbook bytes");
    const QString linked = tree.link(QStringLiteral("elsewhere/link.xlsx"), source);
    const QString viaFolderLink =
        tree.link(QStringLiteral("alias"), tree.path(QStringLiteral("project")));
    // A rare mode that a fresh copy might not keep, so the check in the loop would notice if the
    // file had been rewritten.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0);
    // Four spellings of one file: its own path, a link in another folder, a path through a linked
    // folder, and one with "." and "..". The test creates no folder `sub`, so the last one leads
    // to the file only once the path has been cleaned as text.
    for (const QString& destination : {source, linked, viaFolderLink + QStringLiteral("/book.xlsx"),
                                       tree.path(QStringLiteral("project/./sub/../book.xlsx"))}) {
        EXPECT_EQ(save(source, destination), std::nullopt) << destination.toStdString();
        EXPECT_EQ(contentOf(source), QByteArray("workbook bytes"));
        // Had the link been taken for another file, the copy would have replaced it with a regular
        // file.
        EXPECT_TRUE(QFileInfo(linked).isSymLink());
        EXPECT_EQ(modeOf(source), mode_t(0600));
    }
    EXPECT_EQ(stagingLeft(tree.path(QStringLiteral("project"))), QStringList());
    EXPECT_EQ(stagingLeft(tree.path(QStringLiteral("elsewhere"))), QStringList());
}

TEST(ArtifactCopy, FailsWithTheSystemsReasonAndLeavesTheDestinationAlone) {
    ProjectTree tree;
    const QString source = tree.file(QStringLiteral("project/a.txt"), "copy me");
    const QString plain = tree.file(QStringLiteral("plain"), "a file, not a folder");
    tree.file(QStringLiteral("busy/a.txt/inside"), "keeps the folder from being replaced");
    // The wording tells which step failed: "无法复制到" when no staging copy can be made beside the
    // destination, "无法替换" when the finished copy cannot take the destination's place. The path
    // named is the destination, not the staging file.
    const struct {
        QString destination;
        QString message;
    } cases[] = {
        {plain + QStringLiteral("/a.txt"),
         QStringLiteral("无法复制到“%1/a.txt”：路径中有一项不是文件夹。").arg(plain)},
        {tree.path(QStringLiteral("no/such/folder/a.txt")),
         QStringLiteral("无法复制到“%1”：文件或文件夹不存在。")
             .arg(tree.path(QStringLiteral("no/such/folder/a.txt")))},
        // A folder stands where the copy would go: the copy is made, then cannot replace it.
        {tree.path(QStringLiteral("busy/a.txt")),
         QStringLiteral("无法替换“%1”：这是一个文件夹。")
             .arg(tree.path(QStringLiteral("busy/a.txt")))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(save(source, c.destination), c.message);
    EXPECT_EQ(contentOf(plain), QByteArray("a file, not a folder"));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("busy/a.txt"))).isDir());
    // The folder case gets as far as a complete staging copy, which must be removed when the
    // replacement fails.
    EXPECT_EQ(stagingLeft(tree.path(QStringLiteral("busy"))), QStringList());

    // A source that has gone, or is no file.
    EXPECT_EQ(
        save(tree.path(QStringLiteral("project/gone.txt")), tree.path(QStringLiteral("x.txt"))),
        QStringLiteral("无法读取“%1”：文件或文件夹不存在。")
            .arg(tree.path(QStringLiteral("project/gone.txt"))));
    EXPECT_EQ(
        save(tree.path(QStringLiteral("project")), tree.path(QStringLiteral("x.txt"))),
        QStringLiteral("无法读取“%1”：这不是普通文件。").arg(tree.path(QStringLiteral("project"))));
    // Both sources are refused before anything appears at the destination.
    EXPECT_FALSE(QFileInfo::exists(tree.path(QStringLiteral("x.txt"))));
}

// Saving into a folder the user may not write to. Tests run as root in CI, where every folder is
// writable, so the copy runs in a small program as the unprivileged user "nobody".
TEST(ArtifactCopy, FolderWithoutWritePermissionKeepsItsFile) {
    // The other user has to be able to reach the tree, which /tmp allows; temporary folders are
    // created for their owner alone, so the loop below opens them to others.
    ProjectTree tree(QStringLiteral("/tmp/zt-copy-XXXXXX"));
    const QString source = tree.file(QStringLiteral("project/a.txt"), "new");
    const QString locked = tree.folder(QStringLiteral("locked"));
    const QString existing = tree.file(QStringLiteral("locked/a.txt"), "old");
    for (const QString& path : {tree.path(), tree.path(QStringLiteral("project")), locked})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    // The file itself is writable for everyone, so opening it directly would work. The copy must
    // fail because the locked folder does not let that user create a staging file.
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0666), 0);

    // Both ways return text of one form, "ok" or "failure " and the message, so the checks below
    // need not know which was used.
    const auto run = [&](const QString& destination) -> QString {
        if (::geteuid() != 0) {
            const std::optional<QString> failure = save(source, destination);
            return failure ? QStringLiteral("failure ") + *failure : QStringLiteral("ok");
        }
        const QString probe = tree.path(QStringLiteral("probe"));
        // The program is copied into the tree once, on the first call, because the other user may
        // not be able to reach the folder it was built in. EXPECT is used since ASSERT returns
        // without a value, which a lambda returning QString does not allow.
        if (!QFileInfo::exists(probe)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(ZT_COPY_PROBE), probe));
            EXPECT_EQ(::chmod(QFile::encodeName(probe).constData(), 0755), 0);
        }
        QProcess process;
        // Changing user and group is not enough: groups kept from root could still grant access,
        // so they are cleared too.
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), probe, source, destination});
        EXPECT_TRUE(process.waitForFinished(30'000));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const QString denied = QStringLiteral("：没有访问权限。");
    EXPECT_EQ(run(existing), QStringLiteral("failure 无法复制到“%1”").arg(existing) + denied);
    EXPECT_EQ(contentOf(existing), QByteArray("old"));
    // Without an existing file the result must be the same, and no partial file may appear under
    // the new name.
    const QString fresh = locked + QStringLiteral("/b.txt");
    EXPECT_EQ(run(fresh), QStringLiteral("failure 无法复制到“%1”").arg(fresh) + denied);
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(stagingLeft(locked), QStringList());
}

} // namespace
