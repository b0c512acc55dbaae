#pragma once

#include "ChildProcess.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace wbbench {

// A benchmark whose work failed: the program reports it and ends with a failure status.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What several runs of a program measured. Each run is started through the zt_child_usage
// launcher, so that the peak is the program's own and not this benchmark's.
struct Measured {
    std::string output;         // the first run's standard output
    double seconds = 0;         // median wall time
    double cpuSeconds = 0;      // median processor time
    long peakKilobytes = 0;     // the largest peak among the runs
    long launcherKilobytes = 0; // the launcher's own peak, which a program's peak cannot go below
};

// Runs a program `runs` times with `input`, and checks every run: it must end with status 0 and
// `check` must accept its output (it throws BenchFailure otherwise). Throws BenchFailure.
Measured measure(const std::vector<std::string>& argv, const std::string& input, int runs,
                 const std::function<void(const std::string& output)>& check);

// "7.4 MB", or "at most 1.2 MB (the launcher's own peak)" when the program's peak did not pass
// the launcher's.
std::string peakText(const Measured& measured);

// The helper's answer to a request, which must be a JSON object without "error"; throws
// BenchFailure otherwise.
nlohmann::json helperAnswer(const std::string& output);

// Prints a figure beside its aim: at most `atMost` and at least `atLeast`, as `goal` says. False
// when it missed it, and when it was not measured (zero or less, or not a number: a benchmark
// that failed, or that --benchmark_filter or its repetitions left without a median), since an
// aim that nothing measured has not been held.
bool judge(const char* what, double figure, const char* goal, double atMost,
           double atLeast = -std::numeric_limits<double>::infinity());

// Writes a workbook with one sheet "Data": `strings` as its shared strings, `styles` as the content
// of its style sheet (number formats and cell formats; a default one when empty), for each row
// number from 1 to `rows` the XML of the whole row element from `row`, and `tail` after the sheet
// data. The sheet is deflated as it is made, so a large one never exists whole in memory.
void writeWorkbook(const std::string& path, const std::vector<std::string>& strings,
                   const std::string& dimension, int rows,
                   const std::function<std::string(int)>& row, const std::string& styles = {},
                   const std::string& tail = {});

} // namespace wbbench
