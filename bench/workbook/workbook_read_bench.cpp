// Page reads, charts and pivot tables on large workbooks, against zlib inflating the same sheet in
// this program: inflating is the floor under any read, since a sheet can only be reached by
// inflating everything before the wanted rows.
//
//   build with -DZT_BUILD_BENCH=ON, then: build/bench/workbook_read_bench [benchmark flags]
//   (ZT_BENCH_DIR names the folder for the workbooks, /tmp by default)
//
// The workbooks look like a sales ledger as spreadsheet programs write it: every row holds a
// date, two shared strings, numbers with number formats (thousands separators, a percentage,
// a date and time), a plain formula, a shared formula whose master stands in row 1, and a
// formula with a text result. Each operation runs in this process, the way the helper runs it
// for one request, and must succeed with the expected cells; then the helper program runs
// whole for the first and the last page, and every one of its answers must show the page.
//
// The aims, each printed with its figure (processor time unless said otherwise):
//   - the last page of the 200,000-row sheet costs at most 1.5 times zlib inflating the sheet,
//     in this process and as the whole helper program, start-up included;
//   - a chart or a pivot table of the last 10,000 rows of the 100,000-row sheet reads the sheet
//     once: below 2.5 times the last page of that sheet. One pass costs about 1.7 to 2 (the
//     range's cells are read whole, not passed over, and the new parts are written); each more
//     pass would add at least another 1;
//   - a chart of a whole 10,000-row sheet, the largest range a chart takes, with 1.2 MB of
//     extensions after its rows: the read covers the sheet's last row, so it reads on to the
//     part's end and checks it. That costs at most 1.3 times the same chart without the last
//     row, which stops where its range ends (about 1.03: the tail inflates fast; inflating the
//     sheet once more would add about 0.25);
//   - the helper program answers for the first page in at most 20 ms of wall time (about 17 ms,
//     as it did before the rows were skipped).
// The program ends with status 1 when any request fails or any figure misses its aim.

#include "BenchWorkbook.h"
#include "Process.h"

#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLargeRows = 200000;
constexpr int kRangeRows = 100000;
constexpr int kWholeRows = 10000;
constexpr int kStrings = 5000;
constexpr int kRegions = 20;
constexpr int64_t kPageRows = 40;

bool failed = false;

int quantity(int r) {
    return r % 97 + 1;
}

std::string customer(int r) {
    return "客户 " + std::to_string((r * 7) % (kStrings - kRegions));
}

std::string region(int r) {
    return "区域 " + std::to_string(r % kRegions);
}

// Shared strings: the regions first, then the customers.
std::vector<std::string> sharedStrings() {
    std::vector<std::string> strings;
    for (int i = 0; i < kRegions; ++i)
        strings.push_back("区域 " + std::to_string(i));
    for (int i = 0; i < kStrings - kRegions; ++i)
        strings.push_back("客户 " + std::to_string(i));
    return strings;
}

// Formats 1 to 4: a date, thousands with two decimals, a percentage, a date and time.
const char* kStyles = "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
                      "</numFmts><cellXfs count=\"5\"><xf numFmtId=\"0\"/>"
                      "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"
                      "<xf numFmtId=\"4\" applyNumberFormat=\"1\"/>"
                      "<xf numFmtId=\"10\" applyNumberFormat=\"1\"/>"
                      "<xf numFmtId=\"22\" applyNumberFormat=\"1\"/></cellXfs>";

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string ledgerRow(int r, int rows) {
    const std::string n = std::to_string(r);
    const double price = 12.5 + (r % 400) * 0.25;
    const double discount = 0.05 * (r % 4);
    const double total = quantity(r) * price * (1 - discount);
    std::string row = "<row r=\"" + n + "\" spans=\"1:10\">";
    row += "<c r=\"A" + n + "\" s=\"1\"><v>" + std::to_string(44927 + r % 3650) + "</v></c>";
    row += "<c r=\"B" + n + "\" t=\"s\"><v>" +
           std::to_string(kRegions + (r * 7) % (kStrings - kRegions)) + "</v></c>";
    row += "<c r=\"C" + n + "\" t=\"s\"><v>" + std::to_string(r % kRegions) + "</v></c>";
    row += "<c r=\"D" + n + "\"><v>" + std::to_string(quantity(r)) + "</v></c>";
    row += "<c r=\"E" + n + "\" s=\"2\"><v>" + number(price) + "</v></c>";
    row += "<c r=\"F" + n + "\" s=\"3\"><v>" + number(discount) + "</v></c>";
    row += "<c r=\"G" + n + "\" s=\"2\"><f>D" + n + "*E" + n + "*(1-F" + n + ")</f><v>" +
           number(total) + "</v></c>";
    row += "<c r=\"H" + n + "\" s=\"2\"><f t=\"shared\" si=\"0\"" +
           (r == 1 ? " ref=\"H1:H" + std::to_string(rows) + "\">G1*0.1</f>" : std::string("/>")) +
           "<v>" + number(total * 0.1) + "</v></c>";
    row += "<c r=\"I" + n + "\" t=\"str\"><f>B" + n + "&amp;\"-\"&amp;C" + n + "</f><v>" +
           customer(r) + "-" + region(r) + "</v></c>";
    row += "<c r=\"J" + n + "\" s=\"4\"><v>" + number(44927.25 + r % 3650 + (r % 24) / 24.0) +
           "</v></c>";
    return row + "</row>";
}

void makeLedger(const std::string& path, int rows, const std::string& tail = {}) {
    wbbench::writeWorkbook(
        path, sharedStrings(), "A1:J" + std::to_string(rows), rows,
        [rows](int r) { return ledgerRow(r, rows); }, kStyles, tail);
}

// About 1.2 MB of extensions after the rows, as a sheet with many conditional formats or data
// validations carries.
std::string longTail() {
    std::string tail =
        "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
        "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
        "<x14:conditionalFormattings>";
    for (int i = 0; tail.size() < (1200u << 10); ++i) {
        const std::string n = std::to_string(i % kWholeRows + 1);
        tail += "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\" id=\"{" +
                std::to_string(10000000 + i) + "}\"/><xm:sqref>D" + n +
                "</xm:sqref></x14:conditionalFormatting>";
    }
    return tail + "</x14:conditionalFormattings></ext></extLst>";
}

std::string readRequest(const std::string& path, int64_t row) {
    return "{\"operation\":\"read\",\"path\":\"" + path + "\",\"row\":" + std::to_string(row) +
           ",\"column\":1}";
}

// What a page must show for the request to count as done: the first row's cells as the
// generator wrote them, the shared formula followed from row 1.
std::string checkPage(const Response& response, int64_t first) {
    if (!response.error.empty())
        return "the helper refused the read: " + response.error;
    if (response.rows.size() != kPageRows || response.rows[0].size() != 16)
        return "the page has the wrong shape";
    const int r = static_cast<int>(first);
    const auto& cells = response.rows[0];
    if (cells[1].value != customer(r) || cells[2].value != region(r) ||
        cells[3].editable != std::to_string(quantity(r)) ||
        cells[7].formula != "G" + std::to_string(r) + "*0.1" ||
        cells[8].value != customer(r) + "-" + region(r) || cells[0].value.size() != 10)
        return "the page does not show the cells of row " + std::to_string(r);
    return {};
}

void readPage(benchmark::State& state, const std::string& path, int64_t first) {
    const std::string request = readRequest(path, first);
    for (auto _ : state) {
        const Response response = process(request);
        const std::string wrong = checkPage(response, first);
        if (!wrong.empty()) {
            failed = true;
            state.SkipWithError(wrong.c_str());
            break;
        }
        benchmark::DoNotOptimize(response.rows.data());
    }
}

// A chart or a pivot table over the rows `first` to `last` of the sheet; each run writes a new
// file.
void addSheet(benchmark::State& state, const std::string& path, const std::string& operation,
              const std::string& expected, int first, int last) {
    const std::string output = path + ".out.xlsx";
    const std::string range = operation == "chart"
                                  ? "C" + std::to_string(first) + ":D" + std::to_string(last)
                                  : "B" + std::to_string(first) + ":F" + std::to_string(last);
    const std::string request = "{\"operation\":\"" + operation + "\",\"path\":\"" + path +
                                "\",\"output\":\"" + output + "\",\"kind\":\"" +
                                (operation == "chart" ? "column" : "sum") + "\",\"range\":\"" +
                                range + "\",\"group\":\"C\",\"measure\":\"D\"}";
    for (auto _ : state) {
        unlink(output.c_str());
        const Response response = process(request);
        if (!response.error.empty() || response.result != expected) {
            failed = true;
            state.SkipWithError(
                ("the helper refused the " + operation + ": " + response.error).c_str());
            break;
        }
    }
    unlink(output.c_str());
}

// The sheet's stored bytes, read once; the benchmark inflates them with zlib, as the helper must.
std::string storedSheet(const std::string& path, uint64_t& size) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr)
        throw wbbench::BenchFailure("cannot open " + path);
    const zip_int64_t index = zip_name_locate(archive, "xl/worksheets/sheet1.xml", 0);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        throw wbbench::BenchFailure("no sheet in " + path);
    size = st.size;
    std::string stored(st.comp_size, '\0');
    zip_file_t* file =
        zip_fopen_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
    if (file == nullptr ||
        zip_fread(file, stored.data(), stored.size()) != static_cast<zip_int64_t>(stored.size()))
        throw wbbench::BenchFailure("cannot read the sheet of " + path);
    zip_fclose(file);
    zip_close(archive);
    return stored;
}

void inflateSheet(benchmark::State& state, const std::string& path) {
    uint64_t size = 0;
    std::string stored = storedSheet(path, size);
    std::vector<unsigned char> out(256u << 10);
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(stored.data());
        stream.avail_in = static_cast<uInt>(stored.size());
        uint64_t total = 0;
        int status = Z_OK;
        while (status == Z_OK) {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            total += out.size() - stream.avail_out;
        }
        inflateEnd(&stream);
        if (status != Z_STREAM_END || total != size) {
            failed = true;
            state.SkipWithError("zlib could not inflate the sheet");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// Keeps the median CPU time of each benchmark for the goal lines.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu; // milliseconds
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.aggregate_name == "median")
                cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

double ratio(double measured, double anchor) {
    return measured > 0 && anchor > 0 ? measured / anchor : 0;
}

// What every answer of the helper program must be: the page, with the first row's cells.
void checkAnswer(const std::string& output, int64_t first) {
    const nlohmann::json answer = wbbench::helperAnswer(output);
    const std::string r = std::to_string(first);
    const auto cell = [&answer](size_t column, const char* member) {
        const nlohmann::json* rows = answer.contains("rows") ? &answer.at("rows") : nullptr;
        if (rows == nullptr || !rows->is_array() || rows->size() != kPageRows ||
            !rows->at(0).is_array() || rows->at(0).size() != 16 ||
            !rows->at(0).at(column).is_object())
            return std::string();
        return rows->at(0).at(column).value(member, std::string());
    };
    if (cell(1, "value") != customer(int(first)) || cell(7, "formula") != "G" + r + "*0.1")
        throw wbbench::BenchFailure("the helper's answer does not show the cells of row " + r);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* dir = std::getenv("ZT_BENCH_DIR");
    const std::string folder = dir != nullptr ? dir : "/tmp";
    const std::string large = folder + "/zt-bench-ledger-200k.xlsx";
    const std::string ranged = folder + "/zt-bench-ledger-100k.xlsx";
    const std::string whole = folder + "/zt-bench-ledger-10k-tail.xlsx";
    makeLedger(large, kLargeRows);
    makeLedger(ranged, kRangeRows);
    makeLedger(whole, kWholeRows, longTail());

    const int64_t lastPage = kLargeRows - kPageRows + 1;
    const int64_t lastRangePage = kRangeRows - kPageRows + 1;
    const auto add = [](const std::string& name, auto function) {
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    add("inflate_200k_sheet", [&](benchmark::State& s) { inflateSheet(s, large); });
    add("read_first_page_200k", [&](benchmark::State& s) { readPage(s, large, 1); });
    add("read_last_page_200k", [&](benchmark::State& s) { readPage(s, large, lastPage); });
    add("read_last_page_100k", [&](benchmark::State& s) { readPage(s, ranged, lastRangePage); });
    const int lastRange = kRangeRows - 9999;
    add("chart_last_10000_rows_100k",
        [&](benchmark::State& s) { addSheet(s, ranged, "chart", "图表", lastRange, kRangeRows); });
    add("pivot_last_10000_rows_100k",
        [&](benchmark::State& s) { addSheet(s, ranged, "pivot", "透视", lastRange, kRangeRows); });
    add("chart_whole_sheet_10k",
        [&](benchmark::State& s) { addSheet(s, whole, "chart", "图表", 1, kWholeRows); });
    add("chart_all_but_last_row_10k",
        [&](benchmark::State& s) { addSheet(s, whole, "chart", "图表", 1, kWholeRows - 1); });
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("\nCPU time, medians of this run:\n");
    auto& cpu = collector.cpu;
    bool held = true;
    held &=
        wbbench::judge("last page (200k rows) / zlib inflate",
                       ratio(cpu["read_last_page_200k"], cpu["inflate_200k_sheet"]), "<= 1.5", 1.5);
    held &= wbbench::judge("chart of the last 10,000 rows / last page",
                           ratio(cpu["chart_last_10000_rows_100k"], cpu["read_last_page_100k"]),
                           "one pass over the sheet: < 2.5", 2.499);
    held &= wbbench::judge("pivot of the last 10,000 rows / last page",
                           ratio(cpu["pivot_last_10000_rows_100k"], cpu["read_last_page_100k"]),
                           "one pass over the sheet: < 2.5", 2.499);
    held &= wbbench::judge("whole-sheet chart / without its last row",
                           ratio(cpu["chart_whole_sheet_10k"], cpu["chart_all_but_last_row_10k"]),
                           "reading on to the end: <= 1.3", 1.3);

    // The helper program as the application runs it: start, read, answer, end.
    int status = failed ? 1 : 0;
    try {
        const std::string helper = ZT_BIN_DIR "/ZorvelWorkbook";
        const wbbench::Measured first =
            wbbench::measure({helper}, readRequest(large, 1), 9,
                             [](const std::string& output) { checkAnswer(output, 1); });
        const wbbench::Measured last =
            wbbench::measure({helper}, readRequest(large, lastPage), 9,
                             [&](const std::string& output) { checkAnswer(output, lastPage); });
        std::printf("\nThe helper program, medians of 9 runs (peak: the largest of its own):\n");
        std::printf("first page:  %6.1f ms wall, %6.1f ms CPU, peak %s\n", first.seconds * 1e3,
                    first.cpuSeconds * 1e3, wbbench::peakText(first).c_str());
        std::printf("last page:   %6.1f ms wall, %6.1f ms CPU, peak %s\n", last.seconds * 1e3,
                    last.cpuSeconds * 1e3, wbbench::peakText(last).c_str());
        held &= wbbench::judge("first page, whole program, ms of wall time", first.seconds * 1e3,
                               "<= 20 ms, about 17 as before", 20);
        held &= wbbench::judge("last page, whole program CPU / zlib inflate",
                               ratio(last.cpuSeconds * 1e3, cpu["inflate_200k_sheet"]),
                               "<= 1.5, start-up included", 1.5);
    } catch (const wbbench::BenchFailure& failure) {
        std::printf("FAILED: %s\n", failure.what());
        status = 1;
    }
    if (!held) {
        std::printf("FAILED: a figure missed its aim\n");
        status = 1;
    }
    if (failed)
        std::printf("FAILED: a request did not succeed; see the errors above\n");
    if (std::getenv("ZT_BENCH_KEEP") == nullptr) {
        unlink(large.c_str());
        unlink(ranged.c_str());
        unlink(whole.c_str());
    }
    return status;
}
