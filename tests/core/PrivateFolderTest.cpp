/*
 * Creates folders inside a temporary one and checks their permission bits and the failures
 * reported. makePrivateFolder gives what it creates mode 0700 and leaves existing folders as they
 * are, while makeOwnPrivateFolder also tightens an existing folder and refuses a link or a file.
 * Both return an empty optional on success, so EXPECT_FALSE around a call means that it worked.
 */
#include "PrivateFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const QString& path) {
    struct stat status {};
    // 0xFFFF lies outside the twelve bits that 07777 keeps, so a path that cannot be read never
    // equals an expected mode.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0xFFFF;
    return status.st_mode & 07777;
}

// Restores the process's umask when the test ends.
class Umask {
public:
    // umask sets the new mask and returns the previous one in a single call. The mask belongs to
    // the whole process, so it must not outlast the test.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

TEST(PrivateFolder, NewFoldersAreExactly0700WhateverTheUmask) {
    QTemporaryDir box;
    ASSERT_TRUE(box.isValid());
    // The masks pull in opposite directions: 0 removes nothing from a mode that is too wide, while
    // 0777 turns even a requested 0700 into 0000, which would also block creating the next level.
    // The octal name gives each round its own tree: "0", "22", "777".
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0777)}) {
        const QString top = box.filePath(QString::number(mask, 8));
        const QString target = top + QStringLiteral("/a/b");
        {
            // The block ends the mask right after the call, before the modes are read and the next
            // round starts.
            const Umask umask(mask);
            EXPECT_FALSE(makePrivateFolder(target));
        }
        EXPECT_EQ(modeOf(top), 0700u) << "umask " << mask;
        EXPECT_EQ(modeOf(top + QStringLiteral("/a")), 0700u);
        EXPECT_EQ(modeOf(target), 0700u);
    }
}

TEST(PrivateFolder, ExistingFoldersKeepTheirMode) {
    QTemporaryDir box;
    ASSERT_TRUE(box.isValid());
    const QString shared = box.filePath(QStringLiteral("shared"));
    // The mode mkpath gives depends on the umask, so 0755 is set explicitly afterwards.
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    EXPECT_FALSE(makePrivateFolder(shared + QStringLiteral("/mine")));
    EXPECT_FALSE(makePrivateFolder(shared));
    EXPECT_EQ(modeOf(shared), 0755u);
    EXPECT_EQ(modeOf(shared + QStringLiteral("/mine")), 0700u);
}

TEST(PrivateFolder, AFileInTheWayIsNamedInTheFailure) {
    QTemporaryDir box;
    ASSERT_TRUE(box.isValid());
    const QString file = box.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    // The second target lies two levels below the file, yet the failure must name the file itself,
    // the point where the path stops being a folder.
    for (const QString& target : {file, file + QStringLiteral("/below/more")}) {
        const std::optional<FolderFailure> failure = makePrivateFolder(target);
        ASSERT_TRUE(failure) << target.toStdString();
        EXPECT_EQ(failure->folder.toStdString(), file.toStdString());
        EXPECT_EQ(failure->error, ENOTDIR);
    }
    // A folder that cannot be written into reports the folder it could not create.
    const QString locked = box.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    // Mode 0500 allows entering but not creating. The result is kept and the mode put back before
    // the assertions, because a failed ASSERT leaves the test at once.
    const std::optional<FolderFailure> failure = makePrivateFolder(locked + QStringLiteral("/x"));
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    if (::geteuid() != 0) { // root writes anywhere
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->folder, locked + QStringLiteral("/x"));
        EXPECT_EQ(failure->error, EACCES);
    }
}

// A folder only the application writes is made 0700 also when it was there before, and a link or
// a file in its place is refused rather than followed.
TEST(PrivateFolder, AnOwnFolderIsMadePrivateAndNeverALink) {
    QTemporaryDir box;
    ASSERT_TRUE(box.isValid());
    const QString loose = box.filePath(QStringLiteral("loose"));
    ASSERT_TRUE(QDir().mkpath(loose));
    ::chmod(QFile::encodeName(loose).constData(), 0755);
    EXPECT_FALSE(makeOwnPrivateFolder(loose));
    EXPECT_EQ(modeOf(loose), 0700u);
    EXPECT_FALSE(makeOwnPrivateFolder(box.filePath(QStringLiteral("new/below"))));
    EXPECT_EQ(modeOf(box.filePath(QStringLiteral("new/below"))), 0700u);

    const QString elsewhere = box.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
    const QString link = box.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    // The link leads to a real folder, so ENOTDIR shows that the link itself is judged and not
    // what it points to.
    const std::optional<FolderFailure> linked = makeOwnPrivateFolder(link);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->error, ENOTDIR);
    EXPECT_EQ(modeOf(elsewhere), 0755u) << "the link's target is left alone";

    const QString file = box.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    const std::optional<FolderFailure> filed = makeOwnPrivateFolder(file);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->error, ENOTDIR);
}
