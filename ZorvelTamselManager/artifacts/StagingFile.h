#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// The hidden file beside a workbook into which the helper writes a save. It is removed on every
// way out unless it was moved over the workbook.
class StagingFile {
public:
    // Names ".zorvel-workbook-<fresh UUID>.xlsx" in `folder`; creates nothing.
    explicit StagingFile(const QString& folder);
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    QString path() const { return m_path; }

    // Its bytes, read without following a symbolic link. The file stays open, so what follows
    // works on the very file that was read, whatever the name leads to later.
    QByteArray read(qint64 limit);
    // Gives the file that was read these permission bits.
    void setPermissions(mode_t mode);
    // Puts the file that was read in place of `target` with one rename. Fails with
    // "无法保存工作簿。 原文件仍保留在项目中。" when the name no longer leads to that regular file,
    // unchanged since it was read, or when the rename fails.
    void moveOver(const QString& target);

private:
    QString m_path;
    int m_fd = -1;
    struct stat m_read {};
    bool m_moved = false;
};
