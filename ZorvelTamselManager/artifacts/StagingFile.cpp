#include "StagingFile.h"

#include "ArtifactFiles.h"
#include "WorkbookEngine.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

bool sameContent(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

StagingFile::StagingFile(const QString& folder)
    : m_path(folder + QStringLiteral("/.zorvel-workbook-") +
             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
             QStringLiteral(".xlsx")) {}

StagingFile::~StagingFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Whatever the helper left under the name goes, also a partly written file or a link (the
    // link itself, never what it leads to). A failure to remove it changes nothing for the user.
    if (!m_moved)
        ::unlink(QFile::encodeName(m_path).constData());
}

QByteArray StagingFile::read(qint64 limit) {
    m_fd = ArtifactFiles::openForReading(m_path);
    // Taken before the read, so a write during it also shows when the file is moved.
    if (::fstat(m_fd, &m_read) != 0)
        ArtifactFiles::fail(QStringLiteral("无法读取“%1”").arg(m_path), errno);
    return ArtifactFiles::readOpened(m_fd, m_path, limit);
}

void StagingFile::setPermissions(mode_t mode) {
    if (::fchmod(m_fd, mode) != 0)
        ArtifactFiles::fail(QStringLiteral("无法设置“%1”的权限").arg(m_path), errno);
}

void StagingFile::moveOver(const QString& target) {
    const WorkbookEngine::Failure notSaved(
        QStringLiteral("无法保存工作簿。原文件仍保留在项目中。"));
    // The name must still lead to the file that was read and recorded, and that file must not
    // have been written since: otherwise the workbook would get content nobody checked.
    struct stat named {};
    struct stat opened {};
    if (m_fd < 0 || ::lstat(QFile::encodeName(m_path).constData(), &named) != 0 ||
        !S_ISREG(named.st_mode) || ::fstat(m_fd, &opened) != 0 || !sameContent(named, m_read) ||
        !sameContent(opened, m_read))
        throw notSaved;
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0)
        throw notSaved;
    m_moved = true;
}
