/*
 * Opens a workbook by path and reports each refusal as a Failure with a message for the user. The
 * path is examined with stat, opened, and examined again through the descriptor, so the checks
 * hold for the file that is actually read. Errors from the package reader are rethrown as Failure
 * too, with their text appended.
 */
#include "WorkbookFile.h"

#include "Failure.h"
#include "xlsx/CaseFold.h"
#include "xlsx/Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool isXlsxPath(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return false;
    // The leading slash checked above guarantees a match here. Only the last component counts:
    // "/a.xlsx/b" is refused, while "/x/a.b.XLSX" passes through its last dot.
    const size_t slash = path.rfind('/');
    const std::string_view last = path.substr(slash + 1);
    const size_t dot = last.rfind('.');
    return dot != std::string_view::npos && xlsx::asciiLower(last.substr(dot)) == ".xlsx";
}

std::unique_ptr<xlsx::Workbook> openWorkbookFile(const std::string& path) {
    if (!isXlsxPath(path))
        throw Failure("请选择 .xlsx 工作簿。");
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        throw Failure("工作簿不可读取。");
    if (static_cast<uint64_t>(status.st_size) > kWorkbookFileLimit)
        throw Failure("工作簿超过 100 MB，请在外部表格软件中打开。");
    // Non-blocking, so that a path swapped for a pipe after the check cannot hang the open; the
    // descriptor is then checked to be the same regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Failure("工作簿不可读取。");
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino) {
        ::close(fd);
        throw Failure("工作簿不可读取。");
    }
    // The size is tested again because the file may have grown since stat; exactly 104857600 bytes
    // still passes.
    if (static_cast<uint64_t>(opened.st_size) > kWorkbookFileLimit) {
        ::close(fd);
        throw Failure("工作簿超过 100 MB，请在外部表格软件中打开。");
    }
    // Non-blocking mode was wanted only for the open, so it is cleared before the workbook is
    // read.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    try {
        return xlsx::Workbook::open(fd);
    } catch (const xlsx::Error& error) {
        throw Failure(std::string("无法打开工作簿：") + error.what());
    }
}
