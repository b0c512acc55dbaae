// The workbook helper on hostile input: a request and the packages it names. The input is the
// request's JSON on its first line, then the package as parts, "name\0content\0" each (parts named
// "previous/…" make the earlier version a comparison reads); a package that starts as a zip
// file ("PK\3\4") is taken as it stands. Parts are packed here, so mutations reach the XML
// rather than breaking the compression. "@PATH@", "@PREVIOUS@" and "@OUTPUT@" in the request
// become the files this target writes.
//
// Properties: one response that encodes as one line of JSON, on a stack as small as the one the
// helper must answer on; a failed operation leaves no output file; a written output reads again
// whenever its source did; a page read from a later row shows what a page from row 1 shows for
// the rows both hold (the rows above a page are passed over without being decoded, and must not
// change what the page holds).

#include "AddressSanitizer.h"
#include "FuzzCheck.h"
#include "Process.h"
#include "Request.h"
#include "xlsx/Deflater.h"
#include "xlsx/ZipWriter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The helper answers every request on a 1 MiB stack; AddressSanitizer's frames are about three
// times the size of the normal build's.
constexpr size_t kStack = kAddressSanitizer ? 3u << 20 : 1u << 20;

std::string folder;

// Runs the request on a thread of its own with a stack of kStack bytes.
Response processOnSmallStack(const std::string& request) {
    struct Job {
        const std::string* request;
        Response response;
    } job{&request, {}};
    pthread_attr_t attributes;
    FUZZ_CHECK(pthread_attr_init(&attributes) == 0);
    FUZZ_CHECK(pthread_attr_setstacksize(&attributes, kStack) == 0);
    pthread_t thread;
    FUZZ_CHECK(pthread_create(
                   &thread, &attributes,
                   [](void* argument) -> void* {
                       auto* j = static_cast<Job*>(argument);
                       j->response = process(*j->request);
                       return nullptr;
                   },
                   &job) == 0);
    FUZZ_CHECK(pthread_join(thread, nullptr) == 0);
    pthread_attr_destroy(&attributes);
    return job.response;
}

void writeBytes(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

void writePackage(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& parts) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    xlsx::ZipWriter writer(fd);
    for (const auto& [name, content] : parts)
        writer.add(name, xlsx::Deflater::deflate(content), 0);
    writer.finish();
    ::close(fd);
}

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool sameCell(const Cell& a, const Cell& b) {
    return a.value == b.value && a.formula == b.formula && a.editable == b.editable &&
           a.kind == b.kind;
}

// A successful page read from row r > 1 against the same read from row 1.
void checkPageOrigin(const std::string& request, const Response& page) {
    const std::optional<Request> decoded = decodeRequest(request);
    if (!decoded || decoded->operation != "read" || !page.error.empty())
        return;
    const int64_t first = decoded->row;
    if (first <= 1 || first > static_cast<int64_t>(page.rows.size()))
        return;
    nlohmann::json top{
        {"operation", "read"}, {"path", decoded->path}, {"row", 1}, {"column", decoded->column}};
    if (!decoded->sheet.empty())
        top["sheet"] = decoded->sheet;
    const Response fromTop = processOnSmallStack(top.dump());
    // Damage above the page may fail the read from row 1 alone.
    if (!fromTop.error.empty())
        return;
    FUZZ_CHECK(fromTop.rows.size() == page.rows.size());
    for (size_t r = static_cast<size_t>(first - 1); r < fromTop.rows.size(); ++r) {
        const auto& expected = fromTop.rows[r];
        const auto& actual = page.rows[r - static_cast<size_t>(first - 1)];
        FUZZ_CHECK(expected.size() == actual.size());
        for (size_t c = 0; c < expected.size(); ++c)
            FUZZ_CHECK(sameCell(expected[c], actual[c]));
    }
}

void checkLine(const Response& response) {
    const std::string line = encodeResponse(response);
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    FUZZ_CHECK(line.find('\n') == line.size() - 1);
    FUZZ_CHECK(nlohmann::json::accept(line.substr(0, line.size() - 1)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zt-fuzz-workbook-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
    std::atexit([] {
        for (const char* name : {"/book.xlsx", "/previous.xlsx", "/out.xlsx"})
            ::unlink((folder + name).c_str());
        ::rmdir(folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (folder.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = input.find('\n');
    std::string request(input.substr(0, lineEnd));
    const std::string_view package =
        lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    const std::string path = folder + "/book.xlsx";
    const std::string previous = folder + "/previous.xlsx";
    const std::string output = folder + "/out.xlsx";
    ::unlink(output.c_str());
    if (package.substr(0, 4) == std::string_view("PK\3\4", 4)) {
        writeBytes(path, package);
        writeBytes(previous, package);
    } else {
        std::vector<std::pair<std::string, std::string>> current, earlier;
        size_t at = 0;
        while (at < package.size()) {
            const size_t nameEnd = package.find('\0', at);
            if (nameEnd == std::string_view::npos)
                break;
            const size_t contentEnd = package.find('\0', nameEnd + 1);
            std::string name(package.substr(at, nameEnd - at));
            std::string content(package.substr(
                nameEnd + 1, (contentEnd == std::string_view::npos ? package.size() : contentEnd) -
                                 nameEnd - 1));
            if (name.rfind("previous/", 0) == 0)
                earlier.emplace_back(name.substr(9), std::move(content));
            else
                current.emplace_back(std::move(name), std::move(content));
            if (contentEnd == std::string_view::npos)
                break;
            at = contentEnd + 1;
        }
        writePackage(path, current);
        writePackage(previous, earlier.empty() ? current : earlier);
    }
    replaceAll(request, "@PATH@", path);
    replaceAll(request, "@PREVIOUS@", previous);
    replaceAll(request, "@OUTPUT@", output);

    const Response response = processOnSmallStack(request);
    checkLine(response);
    checkPageOrigin(request, response);
    if (!response.error.empty()) {
        FUZZ_CHECK(!exists(output));
    } else if (exists(output)) {
        // What the helper wrote, it reads again, as far as it could read what it was given (a
        // part the operation did not need is copied as it was, broken or not).
        const auto readRequest = [](const std::string& file) {
            return nlohmann::json{{"operation", "read"}, {"path", file}, {"row", 1}, {"column", 1}}
                .dump();
        };
        const Response before = processOnSmallStack(readRequest(path));
        if (before.error.empty()) {
            const Response after = processOnSmallStack(readRequest(output));
            checkLine(after);
            FUZZ_CHECK(after.error.empty());
        }
    }
    ::unlink(output.c_str());
    return 0;
}
