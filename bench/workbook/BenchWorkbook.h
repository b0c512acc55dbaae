#pragma once

#include "ChildProcess.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wbbench {

// A benchmark whose work failed: the program reports it and ends with a failure status.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The median wall and CPU time of several runs of a program, and the largest peak memory among
// them. Throws BenchFailure when a run does not end with status 0.
wbtest::RunResult measure(const std::vector<std::string>& argv, const std::string& input = {},
                          int runs = 5);

// The helper's answer to a request, which must be a JSON object without "error"; throws
// BenchFailure otherwise.
nlohmann::json helperAnswer(const wbtest::RunResult& run);

// Writes a workbook with one sheet "Data": `strings` as its shared strings, `styles` as the content
// of its style sheet (number formats and cell formats; a default one when empty) and, for each
// row number from 1 to `rows`, the XML of the whole row element from `row`. The sheet is deflated
// as it is made, so a large one never exists whole in memory.
void writeWorkbook(const std::string& path, const std::vector<std::string>& strings,
                   const std::string& dimension, int rows,
                   const std::function<std::string(int)>& row, const std::string& styles = {});

} // namespace wbbench
