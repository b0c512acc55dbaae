#pragma once

#include "ChildProcess.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wbtest {

using Json = nlohmann::ordered_json;

// A folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a program with `input` on standard input; standard error goes to the null device.
RunResult run(const std::vector<std::string>& argv, const std::string& input = {});
// Runs the helper binary with raw input (on a stack of `stackBytes` when above zero).
RunResult runHelper(const std::string& input, size_t stackBytes = 0);
// Runs the helper with a request (members filled in as the application would, plus `fields`)
// and decodes its one response line.
Json request(const Json& fields);

// A request with all thirteen members, as the application sends it.
Json fullRequest(const Json& fields);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Builds zip files byte by byte, including ones that lie in their headers.
struct ZipItem {
    ZipItem() = default;
    ZipItem(std::string n, std::string d = {}) : name(std::move(n)), data(std::move(d)) {}
    std::string name;
    std::string data; // uncompressed content
    bool deflate = true;
    int64_t declaredSize = -1; // what the headers claim (-1: the truth)
    bool encrypted = false;
    uint16_t method = 0xFFFF; // overrides the method number written (0xFFFF: by `deflate`)
    uint64_t zeros = 0;       // when set, the content is this many zero bytes instead of `data`
    std::optional<uint32_t> declaredCrc; // what the headers claim (none: the truth)
};
std::string makeZip(const std::vector<ZipItem>& items);
// Writes a wrong CRC-32 for the entry `name` into both of its zip headers.
void spoilChecksum(std::string& zip, const std::string& name);
// The package of `items` with `from` changed to `to` (of the same length, found once) in the part
// `part`, stored or deflated as its item says, under the CRC-32 of its intact bytes: what a
// damaged disk, a bad copy or a part compressed again after a digit changed leaves.
std::string withPartChanged(std::vector<ZipItem> items, const std::string& part,
                            const std::string& from, const std::string& to);

// The parts of a small workbook. Sheets are given as their <sheetData> inner XML and what
// follows it; shared strings and styles are optional.
struct BookSheet {
    BookSheet(std::string n, std::string d = {}, std::string a = {}, std::string b = {})
        : name(std::move(n)), data(std::move(d)), after(std::move(a)), before(std::move(b)) {}
    std::string name;
    std::string data;   // inner XML of <sheetData>
    std::string after;  // elements after </sheetData> (mergeCells, sheetProtection, ...)
    std::string before; // elements before <sheetData> (dimension, cols, ...)
};
struct Book {
    Book() = default;
    Book(std::vector<BookSheet> s) : sheets(std::move(s)) {}
    std::vector<BookSheet> sheets;
    std::vector<std::string> sharedStrings; // <si> inner XML each
    std::string sharedStringsAfter;         // what follows the last <si> (extLst, a comment)
    std::vector<std::string> numberFormats; // custom codes, ids 164 on
    std::vector<int> cellFormats;           // numFmtId of each cellXfs entry (index = style)
    bool date1904 = false;
    bool calcChain = false;
    std::string workbookExtra; // elements after </sheets>
};
std::vector<ZipItem> bookItems(const Book& book);
std::string makeBook(const Book& book);

// The text of one part of a zip file, or "" when missing (through unzip -p).
std::string zipPart(const std::string& zipPath, const std::string& part);
std::vector<std::string> zipNames(const std::string& zipPath);

// Runs a Python script with Debian's python3 (where openpyxl lives); returns its output.
std::string python(const std::string& script, const std::vector<std::string>& args = {});

// Converts with LibreOffice into `outDir`: `filter` like "xlsx" or "csv:...". Returns the
// converted file's path. LibreOffice runs through tests/support/bounded-soffice: a time limit,
// one retry, and at most two at once.
std::string soffice(const std::string& file, const std::string& filter, const std::string& outDir,
                    const std::string& extension);

// The cells of a page response as their values, row by row.
std::string cellValue(const Json& page, int row, int column, const char* member = "value");

} // namespace wbtest
