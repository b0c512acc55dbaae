// Page reads of a large workbook through the helper, against inflating the same sheet with
// `unzip -p` and against openpyxl's read-only mode reading the same page.
//
//   build with -DZT_BUILD_BENCH=ON, then: build/bench/workbook_read_bench [folder]
//
// The workbook has 200,000 rows by 10 columns (eight numbers, two shared strings).

#include "ChildProcess.h"
#include "xlsx/Deflater.h"
#include "xlsx/ZipWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRows = 200000;
constexpr int kColumns = 10;
constexpr int kRuns = 5;

using Measure = wbtest::RunResult;

// The median time of several runs, and the largest peak memory among them.
Measure measure(const std::vector<std::string>& argv, const std::string& input = {},
                int runs = kRuns) {
    std::vector<Measure> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(wbtest::runProcess(argv, input));
    std::sort(all.begin(), all.end(),
              [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    Measure median = all[all.size() / 2];
    for (const Measure& m : all)
        median.peakKilobytes = std::max(median.peakKilobytes, m.peakKilobytes);
    return median;
}

void add(xlsx::ZipWriter& zip, const std::string& name, const std::string& text) {
    zip.add(name, xlsx::Deflater::deflate(text), std::time(nullptr));
}

void makeWorkbook(const std::string& path) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    xlsx::ZipWriter zip(fd);
    add(zip, "[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/"
        ">"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "</Types>");
    add(zip, "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    add(zip, "xl/workbook.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" +
            rel +
            "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    add(zip, "xl/_rels/workbook.xml.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            rel +
            "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"" +
            rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    std::string strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + main + "\">";
    for (int i = 0; i < 1000; ++i)
        strings += "<si><t>名称 " + std::to_string(i) + "</t></si>";
    add(zip, "xl/sharedStrings.xml", strings + "</sst>");
    xlsx::Deflater sheet;
    sheet.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                "\"><dimension ref=\"A1:J200000\"/><sheetData>");
    const char* letters = "ABCDEFGHIJ";
    std::string row;
    for (int r = 1; r <= kRows; ++r) {
        const std::string n = std::to_string(r);
        row = "<row r=\"" + n + "\" spans=\"1:10\">";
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
        row += "</row>";
        sheet.write(row);
    }
    sheet.write("</sheetData></worksheet>");
    zip.add("xl/worksheets/sheet1.xml", sheet.finish(), std::time(nullptr));
    zip.finish();
    close(fd);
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
