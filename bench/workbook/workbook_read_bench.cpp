// Page reads of a large workbook through the helper, against inflating the same sheet with
// `unzip -p` and against openpyxl's read-only mode reading the same page.
//
//   build with -DZT_BUILD_BENCH=ON, then: build/bench/workbook_read_bench [folder]
//
// The workbook has 200,000 rows by 10 columns (eight numbers, two shared strings).

#include "BenchWorkbook.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 200000;
constexpr int kColumns = 10;

using Measure = wbtest::RunResult;
using wbbench::measure;

void makeWorkbook(const std::string& path) {
    std::vector<std::string> strings;
    for (int i = 0; i < 1000; ++i)
        strings.push_back("名称 " + std::to_string(i));
    const char* letters = "ABCDEFGHIJ";
    wbbench::writeWorkbook(path, strings, "A1:J200000", kRows, [&](int r) {
        const std::string n = std::to_string(r);
        std::string row = "<row r=\"" + n + "\" spans=\"1:10\">";
        for (int c = 0; c < kColumns; ++c) {
            row += "<c r=\"";
            row += letters[c];
            row += n + "\"";
            if (c >= 8) {
                row += " t=\"s\"><v>" + std::to_string((r * (c + 3)) % 1000) + "</v></c>";
            } else {
                char value[32];
                std::snprintf(value, sizeof value, "%.4f", r * 1.25 + c * 0.001);
                row += "><v>";
                row += value;
                row += "</v></c>";
            }
        }
        return row + "</row>";
    });
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string path = folder + "/zt-bench-200k.xlsx";
    makeWorkbook(path);

    const std::string helper = ZT_BIN_DIR "/ZorvelWorkbook";
    auto page = [&](int row) {
        return "{\"operation\":\"read\",\"path\":\"" + path + "\",\"row\":" + std::to_string(row) +
               ",\"column\":1}";
    };
    const Measure first = measure({helper}, page(1));
    const Measure last = measure({helper}, page(kRows - 39));
    const Measure inflate = measure(
        {"/bin/sh", "-c", "/usr/bin/unzip -p '" + path + "' xl/worksheets/sheet1.xml >/dev/null"});
    const std::string script = "import sys, openpyxl\n"
                               "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                               "ws = wb['Data']\n"
                               "n = sum(1 for _ in ws.iter_rows(min_row=int(sys.argv[2]), "
                               "max_row=int(sys.argv[2]) + 39, max_col=16, values_only=True))\n"
                               "print(n)\n";
    const Measure openpyxl =
        measure({"/usr/bin/python3", "-c", script, path, std::to_string(kRows - 39)}, {}, 1);

    if (last.output.find("\"名称 ") == std::string::npos ||
        first.output.find("\"1.2500\"") == std::string::npos)
        std::printf("warning: unexpected page content\n");
    std::printf("workbook: %d rows x %d columns\n", kRows, kColumns);
    std::printf("first page (row 1):        %8.1f ms, peak %6.1f MB\n", first.seconds * 1e3,
                first.peakKilobytes / 1024.0);
    std::printf("last page (row %d):   %8.1f ms, peak %6.1f MB\n", kRows - 39, last.seconds * 1e3,
                last.peakKilobytes / 1024.0);
    std::printf("unzip -p of the sheet:     %8.1f ms\n", inflate.seconds * 1e3);
    std::printf("openpyxl read-only page:   %8.1f ms\n", openpyxl.seconds * 1e3);
    std::printf("last page / inflate:       %8.2f (aim <= 2.5)\n", last.seconds / inflate.seconds);
    std::printf("openpyxl / last page:      %8.1f (aim >= 20)\n", openpyxl.seconds / last.seconds);
    std::printf("first page under 100 ms:   %s\n", first.seconds < 0.1 ? "yes" : "no");
    std::printf("peak under 100 MB:         %s\n",
                std::max(first.peakKilobytes, last.peakKilobytes) < 100 * 1024 ? "yes" : "no");
    if (std::getenv("ZT_BENCH_KEEP") == nullptr)
        unlink(path.c_str());
    return 0;
}
