// Runs a program and reports its exit status, wall time, processor time and peak memory.
//
//   zt_child_usage REPORT PROGRAM [ARGUMENT...]
//
// The program gets this launcher's standard input, output and error. When it has ended, one line
// goes to the file REPORT: "<status> <wall s> <cpu s> <peak kB> <launcher's peak kB>", and the
// launcher ends with the program's status (128 + the signal when one killed it, 127 when it could
// not start).
//
// Why a launcher: a child's peak (ru_maxrss) is the larger of its own and that of the memory it
// was started from, which the kernel keeps when the child replaces that memory by its program.
// A program started by a large benchmark process, by fork or by posix_spawn alike, reports the
// benchmark's peak as its own (measured: a parent holding 200 MB gave /bin/true a peak of
// 200 MB). Started from this small process it reports its own, unless that is smaller than the
// launcher's memory, whose peak (VmHWM: its own, where ru_maxrss would again hold the benchmark's)
// the report gives beside it so that such a figure can be told apart.

// Only C headers: the launcher's own peak stays small (about 1 MB).
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// The peak of this process's own memory in kB ("VmHWM" of /proc/self/status); -1 when unknown.
long ownPeakKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    long peak = -1;
    char line[256];
    while (peak < 0 && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) != 1)
            peak = -1;
    std::fclose(status);
    return peak;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: zt_child_usage REPORT PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const long own = ownPeakKilobytes();
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    int status = 127;
    rusage usage{};
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) == 0) {
        int raw = 0;
        pid_t waited;
        do
            waited = wait4(pid, &raw, 0, &usage);
        while (waited < 0 && errno == EINTR);
        if (waited < 0)
            status = 126;
        else
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall =
        double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr)
        return 125;
    std::fprintf(report, "%d %.6f %.6f %ld %ld\n", status, wall,
                 seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss, own);
    if (std::fclose(report) != 0)
        return 125;
    return status;
}
