// A comparison of two workbook versions at the comparison's limits (10,000 rows by 6 columns,
// 60,000 cell slots) that differ in 1,000 cells, through the helper, against the same
// comparison written with openpyxl's read-only mode.
//
//   build with -DZT_BUILD_BENCH=ON, then: build/bench/workbook_compare_bench [folder]
//
// Each row holds a shared string, three numbers, an inline string and a formula with its
// stored result; the after version changes the number in column C of every tenth row. The aims:
// the helper's comparison takes under 300 ms of wall time, and openpyxl at least 10 times as
// long (medians; each program started through the zt_child_usage launcher, so its peak memory is
// its own). The program ends with status 1 when the helper refuses or fails the comparison in
// any run, when a run of either finds other differences than the ones made, or when a figure
// misses its aim.

#include "BenchWorkbook.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kChanged = 1000;

void makeVersion(const std::string& path, bool after) {
    std::vector<std::string> strings;
    for (int i = 0; i < 500; ++i)
        strings.push_back("产品 " + std::to_string(i));
    wbbench::writeWorkbook(path, strings, "A1:F10000", kRows, [after](int r) {
        const std::string n = std::to_string(r);
        const int c = after && r % (kRows / kChanged) == 0 ? r * 3 + 1 : r * 3;
        return "<row r=\"" + n + "\" spans=\"1:6\"><c r=\"A" + n + "\" t=\"s\"><v>" +
               std::to_string(r % 500) + "</v></c><c r=\"B" + n + "\"><v>" + std::to_string(r) +
               ".25</v></c><c r=\"C" + n + "\"><v>" + std::to_string(c) + "</v></c><c r=\"D" + n +
               "\"><v>" + std::to_string(r % 97) + "</v></c><c r=\"E" + n +
               "\" t=\"inlineStr\"><is><t>备注 " + n + "</t></is></c><c r=\"F" + n + "\"><f>B" + n +
               "*C" + n + "</f><v>" + std::to_string((r + 0.25) * c) + "</v></c></row>";
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string before = folder + "/zt-bench-compare-before.xlsx";
    const std::string after = folder + "/zt-bench-compare-after.xlsx";
    makeVersion(before, false);
    makeVersion(after, true);

    const std::string request =
        "{\"operation\":\"diff\",\"path\":\"" + after + "\",\"previous\":\"" + before + "\"}";
    const std::string script =
        "import sys, openpyxl\n"
        "def cells(path):\n"
        "    wb = openpyxl.load_workbook(path, read_only=True)\n"
        "    sheets = {}\n"
        "    for ws in wb.worksheets:\n"
        "        found = {}\n"
        "        for r, row in enumerate(ws.iter_rows(values_only=True), 1):\n"
        "            for c, v in enumerate(row, 1):\n"
        "                if v is not None and v != '':\n"
        "                    found[(r, c)] = str(v)\n"
        "        sheets[ws.title] = found\n"
        "    wb.close()\n"
        "    return sheets\n"
        "a, b = cells(sys.argv[1]), cells(sys.argv[2])\n"
        "n = 0\n"
        "for name in sorted(set(a) | set(b)):\n"
        "    x, y = a.get(name, {}), b.get(name, {})\n"
        "    n += sum(1 for k in set(x) | set(y) if x.get(k) != y.get(k))\n"
        "print(n)\n";
    int status = 0;
    try {
        // A comparison that did not find exactly the differences made proves nothing.
        const wbbench::Measured helper = wbbench::measure(
            {ZT_BIN_DIR "/ZorvelWorkbook"}, request, 5, [](const std::string& output) {
                const long total = wbbench::helperAnswer(output).value("total", 0L);
                if (total != kChanged)
                    throw wbbench::BenchFailure("expected " + std::to_string(kChanged) +
                                                " differences, the helper found " +
                                                std::to_string(total));
            });
        const wbbench::Measured openpyxl = wbbench::measure(
            {"/usr/bin/python3", "-c", script, before, after}, {}, 3,
            [](const std::string& output) {
                if (std::atol(output.c_str()) != kChanged)
                    throw wbbench::BenchFailure("expected " + std::to_string(kChanged) +
                                                " differences, openpyxl found " + output);
            });
        std::printf("workbooks: %d rows x 6 columns, %d differing cells\n", kRows, kChanged);
        std::printf("helper diff:               %8.1f ms, peak %s\n", helper.seconds * 1e3,
                    wbbench::peakText(helper).c_str());
        std::printf("openpyxl read-only diff:   %8.1f ms, peak %s\n", openpyxl.seconds * 1e3,
                    wbbench::peakText(openpyxl).c_str());
        const bool fastEnough =
            wbbench::judge("openpyxl / helper", openpyxl.seconds / helper.seconds, ">= 10",
                           std::numeric_limits<double>::infinity(), 10);
        const bool underLimit = wbbench::judge("helper diff in ms", helper.seconds * 1e3, "< 300",
                                               std::nextafter(300.0, 0.0));
        if (!fastEnough || !underLimit) {
            std::printf("FAILED: a figure missed its aim\n");
            status = 1;
        }
    } catch (const wbbench::BenchFailure& failure) {
        std::printf("FAILED: %s\n", failure.what());
        status = 1;
    }
    if (std::getenv("ZT_BENCH_KEEP") == nullptr) {
        unlink(before.c_str());
        unlink(after.c_str());
    }
    return status;
}
