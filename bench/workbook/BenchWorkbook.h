#pragma once

#include "ChildProcess.h"

#include <functional>
#include <string>
#include <vector>

namespace wbbench {

// The median time of several runs of a program, and the largest peak memory among them.
wbtest::RunResult measure(const std::vector<std::string>& argv, const std::string& input = {},
                          int runs = 5);

// Writes a workbook with one sheet "Data": `strings` as its shared strings and, for each row
// number from 1 to `rows`, the XML of the whole row element from `row`. The sheet is deflated as
// it is made, so a large one never exists whole in memory.
void writeWorkbook(const std::string& path, const std::vector<std::string>& strings,
                   const std::string& dimension, int rows,
                   const std::function<std::string(int)>& row);

} // namespace wbbench
