#include "BenchWorkbook.h"

#include "xlsx/Deflater.h"
#include "xlsx/ZipWriter.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace wbbench {
namespace {

void add(xlsx::ZipWriter& zip, const std::string& name, const std::string& text) {
    zip.add(name, xlsx::Deflater::deflate(text), std::time(nullptr));
}

} // namespace

wbtest::RunResult measure(const std::vector<std::string>& argv, const std::string& input,
                          int runs) {
    std::vector<wbtest::RunResult> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(wbtest::runProcess(argv, input));
    // Every run must have done its work: one that did not proves nothing about speed.
    for (const auto& run : all)
        if (run.status != 0)
            throw BenchFailure(argv.front() + " ended with status " + std::to_string(run.status));
    auto median = [&all](auto field) {
        std::vector<double> values;
        for (const auto& run : all)
            values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    wbtest::RunResult result = all.front();
    result.seconds = median(&wbtest::RunResult::seconds);
    result.cpuSeconds = median(&wbtest::RunResult::cpuSeconds);
    for (const auto& m : all)
        result.peakKilobytes = std::max(result.peakKilobytes, m.peakKilobytes);
    return result;
}

nlohmann::json helperAnswer(const wbtest::RunResult& run) {
    const auto answer = nlohmann::json::parse(run.output, nullptr, false);
    if (!answer.is_object())
        throw BenchFailure("the helper's answer is no JSON object: " + run.output.substr(0, 200));
    if (answer.contains("error"))
        throw BenchFailure("the helper refused the request: " + answer["error"].dump());
    return answer;
}

void writeWorkbook(const std::string& path, const std::vector<std::string>& strings,
                   const std::string& dimension, int rows,
                   const std::function<std::string(int)>& row, const std::string& styles) {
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
    std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + main + "\">";
    for (const std::string& text : strings)
        table += "<si><t>" + text + "</t></si>";
    add(zip, "xl/sharedStrings.xml", table + "</sst>");
    add(zip, "xl/styles.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + main + "\">" +
            (styles.empty() ? "<cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs>" : styles) +
            "</styleSheet>");
    xlsx::Deflater sheet;
    sheet.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main +
                "\"><dimension ref=\"" + dimension + "\"/><sheetData>");
    for (int r = 1; r <= rows; ++r)
        sheet.write(row(r));
    sheet.write("</sheetData></worksheet>");
    zip.add("xl/worksheets/sheet1.xml", sheet.finish(), std::time(nullptr));
    zip.finish();
    close(fd);
}

} // namespace wbbench
