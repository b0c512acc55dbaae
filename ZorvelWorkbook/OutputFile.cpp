#include "OutputFile.h"

#include "Failure.h"
#include "WorkbookFile.h"
#include "xlsx/Error.h"
#include "xlsx/SystemText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Removes the output file unless the write is kept: once the file exists, every failure takes it
// away, or an empty or torn workbook would wait at the path as if it were a result.
class Unfinished {
public:
    explicit Unfinished(const std::string& path) : path_(path) {}
    ~Unfinished() {
        if (!kept_)
            ::unlink(path_.c_str());
    }
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    void keep() { kept_ = true; }

private:
    const std::string& path_;
    bool kept_ = false;
};

} // namespace

void writeOutputFile(xlsx::Workbook& workbook, const std::string& output) {
    if (!isXlsxPath(output))
        throw Failure("无效的暂存路径。");
    // O_EXCL also refuses a symbolic link standing at the path, dangling or not.
    Descriptor file(::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw Failure("无法创建暂存文件：" + xlsx::describeErrno(errno));
    // Created here with O_EXCL, so the path is ours to remove.
    Unfinished unfinished(output);
    if (::fchmod(file.get(), 0600) != 0)
        throw Failure("无法创建暂存文件：" + xlsx::describeErrno(errno));
    try {
        workbook.write(file.get());
    } catch (const xlsx::Error& error) {
        throw Failure(error.what());
    }
    if (::fsync(file.get()) != 0)
        throw Failure("无法写入暂存文件：" + xlsx::describeErrno(errno));
    if (::close(file.release()) != 0)
        throw Failure("无法写入暂存文件：" + xlsx::describeErrno(errno));
    unfinished.keep();
}
