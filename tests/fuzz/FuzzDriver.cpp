// Our own driver for the fuzz targets, for builds without libFuzzer: every input found in the
// given files and folders is run once (the seeds and every crash input kept as a fixture), then,
// with --runs or --seconds, mutations of them are run from a fixed seed, so a pass is the same
// pass wherever it runs. An input that aborts the process or runs past the time limit (processor
// time, so that a busy machine does not pass for a hang) is written to "crash-<hash>" or
// "timeout-<hash>" in the folder given by --artifacts (the current one by default) before the
// process ends.
//
//   fuzz_<target> [--runs=N] [--seconds=S] [--seed=N] [--timeout=S] [--max-len=N]
//                 [--artifacts=DIR] FILE|DIR...

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// Present when the sanitizers are linked in: their reports end the process in a way of their own.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

// What the running input is, for the handlers that write it out when the process dies. Kept
// in plain storage so that the handlers need nothing but write(2).
const std::string* current = nullptr;
long mutationsRun = 0;
char crashPath[4096];
char timeoutPath[4096];
std::string artifacts = ".";

uint64_t fnv1a(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

void preparePaths(const std::string& input) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(input)));
    std::snprintf(crashPath, sizeof crashPath, "%s/crash-%s", artifacts.c_str(), hex);
    std::snprintf(timeoutPath, sizeof timeoutPath, "%s/timeout-%s", artifacts.c_str(), hex);
}

void writeCurrent(const char* path) {
    if (current == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < current->size()) {
        const ssize_t n = ::write(fd, current->data() + done, current->size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    char note[4200];
    const int length = std::snprintf(
        note, sizeof note, "fuzz driver: input written to %s after %ld runs\n", path, mutationsRun);
    (void)!::write(2, note, std::min(static_cast<size_t>(std::max(length, 0)), sizeof note - 1));
}

void onDeath() {
    writeCurrent(crashPath);
}

void onFatalSignal(int signal) {
    writeCurrent(crashPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onAlarm(int) {
    const char note[] = "fuzz driver: input ran past the time limit\n";
    (void)!::write(2, note, sizeof note - 1);
    writeCurrent(timeoutPath);
    ::_exit(70);
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool readFile(const std::string& path, std::string& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    out.clear();
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, n);
    std::fclose(file);
    return true;
}

// Files of a folder in name order (the order a pass runs them in must not depend on the disk).
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name.front() != '.')
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (!isDirectory(path))
            paths.push_back(path);
    }
    return paths;
}

// Bytes that mean something to the formats the targets read: JSON, XML, zip, Markdown,
// event streams, formulas, UTF-8 and UTF-16 escapes.
const char* const kTokens[] = {
    "\"",
    "\\",
    "\\u",
    "\\ud800",
    "\\udc00",
    "{",
    "}",
    "[",
    "]",
    ":",
    ",",
    "null",
    "true",
    "false",
    "1e308",
    "-0",
    "<",
    ">",
    "</",
    "/>",
    "&amp;",
    "&#",
    "=\"",
    "<![CDATA[",
    "<!DOCTYPE",
    "PK\x03\x04",
    "PK\x01\x02",
    "PK\x05\x06",
    "\n",
    "\r\n",
    "\r",
    "data:",
    "data: ",
    "*",
    "**",
    "_",
    "`",
    "```",
    "~~",
    "[",
    "](",
    "http://",
    "|",
    "---",
    "# ",
    "(",
    ")",
    "-",
    "%",
    "^",
    "&",
    "$",
    "!",
    "'",
    "A1",
    "XFD1048576",
    "SUM(",
    "%ED%B0%80",
    "\xed\xb0\x80",
    "\xef\xbf\xbd",
    "\xf0\x9f\x98\x80",
    "\xff",
    "\0",
};

class Mutator {
public:
    explicit Mutator(uint32_t seed) : rng_(seed) {}

    size_t below(size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_);
    }

    std::string mutate(std::string data, const std::vector<std::string>& corpus, size_t maxLen) {
        const size_t steps = 1 + below(4);
        for (size_t step = 0; step < steps; ++step) {
            switch (below(9)) {
            case 0: // flip a bit
                if (!data.empty())
                    data[below(data.size())] ^= static_cast<char>(1u << below(8));
                break;
            case 1: // any byte
                if (!data.empty())
                    data[below(data.size())] = static_cast<char>(below(256));
                break;
            case 2: { // insert bytes
                const size_t at = below(data.size() + 1);
                std::string bytes(1 + below(8), '\0');
                for (char& c : bytes)
                    c = static_cast<char>(below(256));
                data.insert(at, bytes);
                break;
            }
            case 3: // erase a stretch
                if (!data.empty()) {
                    const size_t at = below(data.size());
                    data.erase(at, 1 + below(std::min<size_t>(data.size() - at, 64)));
                }
                break;
            case 4: { // repeat a stretch, often many times (deep nesting, long runs)
                if (data.empty())
                    break;
                const size_t at = below(data.size());
                const size_t length = 1 + below(std::min<size_t>(data.size() - at, 16));
                const std::string stretch = data.substr(at, length);
                std::string copies;
                const size_t times = below(4) == 0 ? 1 + below(4096) : 1 + below(8);
                for (size_t i = 0; i < times && copies.size() < maxLen; ++i)
                    copies += stretch;
                data.insert(at, copies);
                break;
            }
            case 5:
            case 6: { // a token of the formats
                const char* token = kTokens[below(sizeof kTokens / sizeof kTokens[0])];
                const size_t length = *token == '\0' ? 1 : std::strlen(token);
                data.insert(below(data.size() + 1), token, length);
                break;
            }
            case 7: { // a stretch of another input
                const std::string& other = corpus[below(corpus.size())];
                if (other.empty())
                    break;
                const size_t from = below(other.size());
                const size_t length = 1 + below(std::min<size_t>(other.size() - from, 256));
                data.insert(below(data.size() + 1), other, from, length);
                break;
            }
            case 8: { // change a number written in the input
                if (data.empty())
                    break;
                size_t at = below(data.size());
                while (at < data.size() && !(data[at] >= '0' && data[at] <= '9'))
                    ++at;
                if (at == data.size())
                    break;
                const char* const numbers[] = {"0",       "-1",    "65535",        "4294967296",
                                               "1048577", "16385", "999999999999", "1.5e-320"};
                size_t end = at;
                while (end < data.size() && data[end] >= '0' && data[end] <= '9')
                    ++end;
                data.replace(at, end - at, numbers[below(sizeof numbers / sizeof numbers[0])]);
                break;
            }
            }
        }
        if (data.size() > maxLen)
            data.resize(maxLen);
        return data;
    }

private:
    std::mt19937 rng_;
};

bool option(const char* arg, const char* name, std::string& value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = arg + n + 1;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    long runs = 0;
    double seconds = 0;
    uint32_t seed = 1;
    unsigned timeout = 25;
    size_t maxLen = 1 << 20;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (option(argv[i], "--runs", value))
            runs = std::atol(value.c_str());
        else if (option(argv[i], "--seconds", value))
            seconds = std::atof(value.c_str());
        else if (option(argv[i], "--seed", value))
            seed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (option(argv[i], "--timeout", value))
            timeout = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (option(argv[i], "--max-len", value))
            maxLen = static_cast<size_t>(std::atol(value.c_str()));
        else if (option(argv[i], "--artifacts", value))
            artifacts = value;
        else if (argv[i][0] == '-' && argv[i][1] == '-') {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        } else if (isDirectory(argv[i])) {
            for (const std::string& path : filesIn(argv[i]))
                inputs.push_back(path);
        } else {
            inputs.push_back(argv[i]);
        }
    }

    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(onDeath);
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, onFatalSignal);
    std::signal(SIGPROF, onAlarm);

    std::vector<std::string> corpus;
    for (const std::string& path : inputs) {
        std::string bytes;
        if (!readFile(path, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        corpus.push_back(bytes);
    }
    const auto run = [&](const std::string& input) {
        current = &input;
        preparePaths(input);
        itimerval limit{};
        limit.it_value.tv_sec = timeout;
        ::setitimer(ITIMER_PROF, &limit, nullptr);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        limit.it_value.tv_sec = 0;
        ::setitimer(ITIMER_PROF, &limit, nullptr);
        current = nullptr;
    };
    for (size_t i = 0; i < corpus.size(); ++i)
        run(corpus[i]);
    std::fprintf(stderr, "fuzz driver: %zu inputs replayed\n", corpus.size());
    if (runs <= 0 && seconds <= 0)
        return 0;

    if (corpus.empty())
        corpus.emplace_back();
    const size_t seeds = corpus.size();
    Mutator mutator(seed);
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    long done = 0;
    while ((runs <= 0 || done < runs) && (seconds <= 0 || elapsed() < seconds)) {
        const std::string input =
            mutator.mutate(corpus[mutator.below(corpus.size())], corpus, maxLen);
        run(input);
        mutationsRun = ++done;
        // Without coverage to tell which inputs are new, a few mutants are kept at random so that
        // mutations can build on each other; the seeds always stay.
        if (mutator.below(16) == 0) {
            if (corpus.size() < seeds + 256)
                corpus.push_back(input);
            else
                corpus[seeds + mutator.below(256)] = input;
        }
    }
    std::fprintf(stderr, "fuzz driver: %ld runs in %.0f s, no crash, no hang\n", done, elapsed());
    return 0;
}
