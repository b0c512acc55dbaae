#pragma once

#include <string>
#include <vector>

namespace wbtest {

struct RunResult {
    std::string output;
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    long peakKilobytes = 0; // the child's, or this process's peak when that is larger
};

// Runs a program with `input` on standard input and standard error on the null device, and
// reports its output, exit status, wall and CPU time and peak memory. Shared by the tests and the
// benchmark, which measures with it.
RunResult runProcess(const std::vector<std::string>& argv, const std::string& input = {});

} // namespace wbtest
