#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wbtest {

struct RunResult {
    std::string output;
    int status = -1;
    double seconds = 0;
    long peakKilobytes = 0;
};

// Runs a program with `input` on standard input and standard error on the null device, and
// reports its output, exit status, wall time and peak memory. Shared by the tests and the
// benchmark, which measures with it. A `stackBytes` above zero limits the child's stack.
RunResult runProcess(const std::vector<std::string>& argv, const std::string& input = {},
                     size_t stackBytes = 0);

} // namespace wbtest
