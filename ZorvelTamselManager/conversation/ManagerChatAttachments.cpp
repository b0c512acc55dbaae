#include "ManagerChat.h"

#include "ChatPanels.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString noPermission = QStringLiteral("缺少读取权限，请用输入框的回形针重新选取。");

// The file system's failure as the user reads it: the two common ones in our own words, any other
// in the system's.
ChatRunError fileSystemError(int code) {
    switch (code) {
    case EACCES:
    case EPERM:
        return {noPermission};
    case ENOENT:
    case ENOTDIR:
        return {QStringLiteral("找不到原件，请确认文件位置并重新选取。")};
    default:
        return {QString::fromLocal8Bit(std::strerror(code))};
    }
}

// The last component of the URL's path as it was passed in, for naming a refused item.
QString lastPathComponent(const QUrl& url) {
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == u"/")
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

std::variant<QUrl, ChatRunError> ManagerChat::readableAttachment(const QUrl& url) {
    if (!url.isLocalFile())
        return ChatRunError{QStringLiteral("是链接，请先将文件下载到本机。")};
    const QByteArray path = QFile::encodeName(QDir::cleanPath(url.toLocalFile()));
    // The target of a symbolic link is what the agent will read, and it may lie anywhere: store
    // that, so the prompt names what was checked.
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return fileSystemError(errno);
    const QByteArray real(resolved);
    std::free(resolved);
    struct stat info {};
    if (::stat(real.constData(), &info) != 0)
        return fileSystemError(errno);
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
        return ChatRunError{QStringLiteral("不是可引用的文件或文件夹。")};
    if (::access(real.constData(), R_OK) != 0)
        return ChatRunError{noPermission};
    return QUrl::fromLocalFile(QFile::decodeName(real));
}

bool ManagerChat::attach(const QList<QUrl>& urls) {
    if (m_running || urls.isEmpty())
        return false;
    if (m_quickMode) {
        setStatus(QStringLiteral("请切到「项目任务」后拖入文件。"));
        return false;
    }
    QList<QUrl> files = m_attachedFiles;
    QStringList refusals;
    bool accepted = false;
    for (const QUrl& url : urls) {
        const std::variant<QUrl, ChatRunError> checked = readableAttachment(url);
        if (const ChatRunError* error = std::get_if<ChatRunError>(&checked)) {
            refusals.append(QStringLiteral("「") + lastPathComponent(url) + QStringLiteral("」") +
                            error->description());
            continue;
        }
        const QUrl& file = std::get<QUrl>(checked);
        if (!files.contains(file))
            files.append(file);
        accepted = true;
    }
    setAttachedFiles(files);
    setStatus(refusals.join(u'\n'));
    return accepted;
}

void ManagerChat::chooseAttachments(std::function<void()> onAccept) {
    if (m_running || m_quickMode || !m_panels || !m_panels->canPresent())
        return;
    OpenPanelRequest request;
    request.files = true;
    request.folders = true;
    request.multiple = true;
    request.start = m_folder;
    request.confirm = QStringLiteral("引用");
    m_panels->open(request, [self = QPointer<ManagerChat>(this),
                             onAccept = std::move(onAccept)](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return;
        if (self->attach(urls) && onAccept)
            onAccept();
    });
}

QString ManagerChat::taskPrompt(const QString& text) const {
    if (m_attachedFiles.isEmpty())
        return text;
    QJsonArray paths;
    for (const QUrl& file : m_attachedFiles)
        paths.append(file.toLocalFile());
    // The list writes every "/" as "\/" (still valid JSON). A written JSON string holds "/" only
    // as itself, never inside another escape, so replacing after writing touches only paths.
    QString list = QString::fromUtf8(QJsonDocument(paths).toJson(QJsonDocument::Compact));
    list.replace(u'/', QStringLiteral("\\/"));
    const QString request = text.isEmpty() ? QStringLiteral("请阅读所附文件并概括内容。") : text;
    return request + QStringLiteral("\n\n所附本地文件或文件夹（路径列表，请按任务读取）：\n") +
           list;
}
