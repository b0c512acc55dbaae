/*
 * Maps common file errors to fixed Chinese sentences and falls back to the C library's text for
 * other values.
 */
#include "xlsx/SystemText.h"

#include <cerrno>
#include <cstring>

namespace xlsx {

std::string describeErrno(int error) {
    switch (error) {
    case EEXIST:
        return "文件已存在。";
    case ENOENT:
        return "文件或文件夹不存在。";
    // Both codes mean a refused operation to the user, so they share one message.
    case EACCES:
    case EPERM:
        return "没有访问权限。";
    case ENOSPC:
        return "磁盘空间不足。";
    case EDQUOT:
        return "超出磁盘配额。";
    case EROFS:
        return "文件系统是只读的。";
    case EIO:
        return "读写磁盘时出错。";
    case EISDIR:
        return "这是一个文件夹。";
    case ENOTDIR:
        return "路径中有一项不是文件夹。";
    case ENAMETOOLONG:
        return "文件名太长。";
    case ELOOP:
        return "符号链接层级过多。";
    case EFBIG:
        return "文件太大。";
    case EMFILE:
    case ENFILE:
        return "打开的文件过多。";
    default:
        break;
    }
    char buffer[256];
    // The GNU variant returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    // The text is copied into a string here, before the local buffer goes out of scope.
    return std::string(text) + "。";
}

} // namespace xlsx
