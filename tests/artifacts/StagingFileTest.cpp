/*
 * Checks the life of a StagingFile: it picks a name beside the target, another writer fills that
 * file, read() takes its bytes, and moveOver() puts it in the target's place. The move must go
 * ahead only if the file is still the one that was read. The object also clears its name from the
 * folder when it goes out of scope without a move.
 */
#include "ArtifactTesting.h"
#include "StagingFile.h"

#include <QDir>

#include <cstdio>

namespace {

const QString notSaved = QStringLiteral("无法保存工作簿。原文件仍保留在项目中。");

// What moveOver() says, or "" when it moved the file.
QString moveFailure(StagingFile& staging, const QString& target) {
    try {
        staging.moveOver(target);
        return {};
    } catch (const WorkbookEngine::Failure& failure) {
        return failure.message();
    }
}

TEST(StagingFile, IsAHiddenWorkbookNameBesideTheTarget) {
    ProjectTree tree;
    const StagingFile staging(tree.path());
    const QFileInfo name(staging.path());
    EXPECT_EQ(name.path(), tree.path());
    EXPECT_TRUE(name.fileName().startsWith(QStringLiteral(".zorvel-workbook-")));
    EXPECT_TRUE(name.fileName().endsWith(QStringLiteral(".xlsx")));
    // The prefix is 17 characters long and a UUID without braces is 36, so mid() cuts out just the
    // UUID. fromString() gives a null UUID for text it cannot parse.
    EXPECT_FALSE(QUuid::fromString(name.fileName().mid(17, 36)).isNull());
    EXPECT_NE(StagingFile(tree.path()).path(), staging.path());
}

TEST(StagingFile, MovesTheFileThatWasReadWithItsNewPermissions) {
    ProjectTree tree;
    const QString target = tree.file(QStringLiteral("book.xlsx"), "old");
    StagingFile staging(tree.path());
    tree.file(QFileInfo(staging.path()).fileName(), "new");
    EXPECT_EQ(staging.read(ArtifactLibrary::limit), QByteArray("new"));
    // A change of mode after read() must not count as a change of the file: the move still
    // succeeds and the target ends up with 0640.
    staging.setPermissions(0640);
    EXPECT_EQ(moveFailure(staging, target), QString());
    EXPECT_EQ(contents(target), QByteArray("new"));
    EXPECT_EQ(modeOf(target), mode_t(0640));
    EXPECT_FALSE(QFileInfo::exists(staging.path()));
}

TEST(StagingFile, RefusesToMoveAFileChangedOrReplacedAfterItWasRead) {
    struct Case {
        const char* name;
        void (*meddle)(const ProjectTree&, const QString& staging);
    };
    // Each case leaves something else at the staging name between read() and moveOver(): another
    // file moved there, the same file grown from 3 to 12 bytes, a link, or nothing.
    const Case cases[] = {
        {"replaced by another file",
         [](const ProjectTree& tree, const QString& staging) {
             const QString other = tree.file(QStringLiteral("other"), "unchecked");
             EXPECT_EQ(std::rename(QFile::encodeName(other).constData(),
                                   QFile::encodeName(staging).constData()),
                       0);
         }},
        {"written again",
         [](const ProjectTree&, const QString& staging) {
             QFile file(staging);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("unchecked");
         }},
        {"replaced by a link",
         [](const ProjectTree& tree, const QString& staging) {
             EXPECT_TRUE(QFile::remove(staging));
             tree.link(QFileInfo(staging).fileName(), tree.file(QStringLiteral("other"), "x"));
         }},
        {"removed",
         [](const ProjectTree&, const QString& staging) { EXPECT_TRUE(QFile::remove(staging)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectTree tree;
        const QString target = tree.file(QStringLiteral("book.xlsx"), "old");
        {
            // The inner block ends the life of staging before the folder is listed, so the list
            // shows what its destructor left behind. The names start with a dot, and without the
            // Hidden filter the list would be empty whatever was there.
            StagingFile staging(tree.path());
            tree.file(QFileInfo(staging.path()).fileName(), "new");
            staging.read(ArtifactLibrary::limit);
            c.meddle(tree, staging.path());
            EXPECT_EQ(moveFailure(staging, target), notSaved);
        }
        EXPECT_EQ(contents(target), QByteArray("old"));
        EXPECT_EQ(QDir(tree.path())
                      .entryList({QStringLiteral(".zorvel-workbook-*")},
                                 QDir::AllEntries | QDir::Hidden | QDir::System),
                  QStringList());
    }
}

TEST(StagingFile, IsRemovedWhenNotMovedAndNeverFollowedAsALink) {
    ProjectTree tree;
    const QString target = tree.file(QStringLiteral("book.xlsx"), "old");
    QString name;
    {
        StagingFile staging(tree.path());
        name = staging.path();
        EXPECT_TRUE(QFile::link(target, name));
        try {
            staging.read(ArtifactLibrary::limit);
            ADD_FAILURE() << "a link was read";
        } catch (const WorkbookEngine::Failure& failure) {
            EXPECT_TRUE(failure.message().startsWith(QStringLiteral("无法读取“")));
        }
    }
    // isSymLink() looks at the name itself. The target still exists with its old bytes, so the
    // link was removed and not the file it pointed to.
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_EQ(contents(target), QByteArray("old"));
}

} // namespace
