#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A throw-away folder in which a test lays out a project: files, sparse files, pipes, links.
class ProjectTree {
public:
    ProjectTree() { EXPECT_TRUE(m_dir.isValid()); }
    // In a chosen place, e.g. one that other users may reach.
    explicit ProjectTree(const QString& pattern) : m_dir(pattern) { EXPECT_TRUE(m_dir.isValid()); }

    // The canonical path of the folder, or of a path below it.
    QString path(const QString& relative = QString()) const {
        const QString base = QFileInfo(m_dir.path()).canonicalFilePath();
        return relative.isEmpty() ? base : base + u'/' + relative;
    }

    QString folder(const QString& relative) const {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        return path(relative);
    }

    QString file(const QString& relative, const QByteArray& bytes = "content") const {
        parent(relative);
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path(relative);
    }

    // Takes no room on disk however large it is.
    QString sparse(const QString& relative, qint64 size) const {
        parent(relative);
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_TRUE(file.resize(size));
        return path(relative);
    }

    QString pipe(const QString& relative) const {
        parent(relative);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path(relative)).constData(), 0644), 0);
        return path(relative);
    }

    QString link(const QString& relative, const QString& target) const {
        parent(relative);
        EXPECT_TRUE(QFile::link(target, path(relative)));
        return path(relative);
    }

    // Sets the modification time, seconds since 1970.
    void touch(const QString& relative, qint64 seconds) const {
        const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(relative)).constData(), times,
                              AT_SYMLINK_NOFOLLOW),
                  0);
    }

    void remove(const QString& relative) const { EXPECT_TRUE(QFile::remove(path(relative))); }

private:
    void parent(const QString& relative) const {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
    }

    QTemporaryDir m_dir;
};

inline mode_t modeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}
