/*
 * Times a program by running it repeatedly through the child-usage launcher, and writes the
 * one-sheet workbooks such a program can be given. measure() calls launch() for each run, lets the
 * caller check the output, then reduces the runs to median times and highest peaks. The result
 * goes to peakText() for display, and single figures go to judge(), which prints them against an
 * aim. helperAnswer() turns a program's output into JSON. Failed runs and unusable answers end in
 * a BenchFailure, so no figure is derived from them.
 */
#include "BenchWorkbook.h"

#include "xlsx/Deflater.h"
#include "xlsx/ZipWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace wbbench {
namespace {

// Compresses the whole text in one go, which suits the small parts. The sheet bypasses this: it
// arrives already deflated and would be compressed twice.
void add(xlsx::ZipWriter& zip, const std::string& name, const std::string& text) {
    zip.add(name, xlsx::Deflater::deflate(text), std::time(nullptr));
}

// One run through the launcher, with the figures it reports about the program.
struct LaunchedRun {
    std::string output;
    int status = -1;
    // Wall time taken inside the launcher around the program's start and end, so starting the
    // launcher itself is not counted.
    double seconds = 0;
    // User plus system time of the program.
    double cpuSeconds = 0;
    long peakKilobytes = 0;
    long launcherKilobytes = 0;
};

LaunchedRun launch(const std::vector<std::string>& argv, const std::string& input) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the file would land in the root directory.
    std::string report =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zt-child-usage-XXXXXX";
    // mkstemp replaces the X's in place, so from here on the string holds the real file name. The
    // descriptor is closed at once because the launcher opens the file by path.
    const int fd = mkstemp(report.data());
    if (fd < 0)
        throw BenchFailure("cannot make a report file for the launcher");
    close(fd);
    std::vector<std::string> launched = {ZT_CHILD_USAGE, report};
    launched.insert(launched.end(), argv.begin(), argv.end());
    const wbtest::RunResult run = wbtest::runProcess(launched, input);
    LaunchedRun result;
    std::ifstream figures(report);
    // The order must match the line the launcher prints: status, wall, cpu, peak, launcher's peak.
    figures >> result.status >> result.seconds >> result.cpuSeconds >> result.peakKilobytes >>
        result.launcherKilobytes;
    const bool read = !figures.fail();
    // Removed before the checks, so that a bad report leaves no file behind when they throw.
    unlink(report.c_str());
    if (!read || run.status != result.status)
        throw BenchFailure("the launcher did not report on " + argv.front());
    result.output = run.output;
    return result;
}

} // namespace

// Needs at least one run, as the median and the output are taken from a non-empty list. The check
// returns nothing, so it can reject an output only by throwing, which ends the measurement.
Measured measure(const std::vector<std::string>& argv, const std::string& input, int runs,
                 const std::function<void(const std::string& output)>& check) {
    std::vector<LaunchedRun> all;
    for (int i = 0; i < runs; ++i) {
        LaunchedRun run = launch(argv, input);
        // Every run must have done its work: one that did not proves nothing about speed.
        if (run.status != 0)
            throw BenchFailure(argv.front() + " ended with status " + std::to_string(run.status));
        check(run.output);
        all.push_back(std::move(run));
    }
    // Sorts a copy, leaving the runs in their original order. With 5 runs it picks index 2, the
    // middle one; with 4 runs also index 2, the upper of the two middle values.
    auto median = [&all](auto field) {
        std::vector<double> values;
        for (const auto& run : all)
            values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    Measured result;
    result.output = all.front().output;
    result.seconds = median(&LaunchedRun::seconds);
    result.cpuSeconds = median(&LaunchedRun::cpuSeconds);
    for (const auto& run : all) {
        // Both peaks are maxima and may come from different runs. A program's peak thus counts as
        // its own only if it exceeds the launcher's largest.
        result.peakKilobytes = std::max(result.peakKilobytes, run.peakKilobytes);
        result.launcherKilobytes = std::max(result.launcherKilobytes, run.launcherKilobytes);
    }
    return result;
}

// A peak no larger than the launcher's could be the launcher's memory, so only an upper bound is
// given: 900 kB beside 1024 kB reads "at most 1.0 MB".
std::string peakText(const Measured& measured) {
    char text[96];
    if (measured.peakKilobytes > measured.launcherKilobytes)
        std::snprintf(text, sizeof text, "%.1f MB", double(measured.peakKilobytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "at most %.1f MB (the launcher's own peak)",
                      double(measured.launcherKilobytes) / 1024.0);
    return text;
}

// Both bounds are inclusive and compared unrounded: with a limit of 16, a figure of 16.004 prints
// as 16.00 and is still MISSED.
bool judge(const char* what, double figure, const char* goal, double atMost, double atLeast) {
    // Written as a negation so that NaN is caught along with zero and negative figures.
    if (!(figure > 0)) {
        std::printf("%-44s not measured  (aim %s)\n", what, goal);
        return false;
    }
    const bool held = figure <= atMost && figure >= atLeast;
    std::printf("%-44s %6.2f %s  (aim %s)\n", what, figure, held ? "held  " : "MISSED", goal);
    return held;
}

nlohmann::json helperAnswer(const std::string& output) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next test.
    const auto answer = nlohmann::json::parse(output, nullptr, false);
    if (!answer.is_object())
        throw BenchFailure("the helper's answer is no JSON object: " + output.substr(0, 200));
    if (answer.contains("error"))
        throw BenchFailure("the helper refused the request: " + answer["error"].dump());
    return answer;
}

// Strings, rows, styles and tail are inserted as raw XML, so the caller must escape them. Row
// numbers passed to the callback start at 1, and the tail follows the sheetData element.
void writeWorkbook(const std::string& path, const std::vector<std::string>& strings,
                   const std::string& dimension, int rows,
                   const std::function<std::string(int)>& row, const std::string& styles,
                   const std::string& tail) {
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
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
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
    // These ids are separate from those in _rels/.rels; rId1 here is the one the sheet element in
    // workbook.xml refers to.
    add(zip, "xl/_rels/workbook.xml.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            rel +
            "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"" +
            rel +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
            "<Relationship Id=\"rId3\" Type=\"" +
            rel + "/styles\" Target=\"styles.xml\"/></Relationships>");
    // A string's position in the list, counted from 0, is the index by which cells refer to it.
    std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + main + "\">";
    for (const std::string& text : strings)
        table += "<si><t>" + text + "</t></si>";
    add(zip, "xl/sharedStrings.xml", table + "</sst>");
    add(zip, "xl/styles.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + main + "\">" +
            (styles.empty() ? "<cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs>" : styles) +
            "</styleSheet>");
    // Rows are fed to the compressor one by one, so this function never builds the full sheet
    // text, however many rows are asked for.
    xlsx::Deflater sheet;
    sheet.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                "\"><dimension ref=\"" + dimension + "\"/><sheetData>");
    for (int r = 1; r <= rows; ++r)
        sheet.write(row(r));
    sheet.write("</sheetData>");
    sheet.write(tail);
    sheet.write("</worksheet>");
    zip.add("xl/worksheets/sheet1.xml", sheet.finish(), std::time(nullptr));
    zip.finish();
    close(fd);
}

} // namespace wbbench
