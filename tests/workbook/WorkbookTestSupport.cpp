/*
 * Gives the workbook tests their surroundings: temporary directories, runs of the helper and of
 * outside tools, and .xlsx packages built byte by byte. A Book goes through bookItems, which
 * writes the XML parts, and makeZip, which packs them. Tests can step in between to alter parts or
 * make the zip headers disagree with the content. The archive is written by hand because a normal
 * zip library would not produce such mismatches on request. Requests go to the helper as JSON on
 * standard input, and its reply is parsed for the assertions.
 */
#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wbtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one; otherwise the directory would end up in the
    // file system root.
    std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/zt-workbook-XXXXXX";
    // mkdtemp replaces the six X characters in place, so the string must be writable and the real
    // name is known only after the call.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Removes the tree with everything the test or its tools left in it.
    run({"/bin/rm", "-rf", path_});
}

RunResult run(const std::vector<std::string>& argv, const std::string& input) {
    return runProcess(argv, input);
}

RunResult runHelper(const std::string& input, size_t stackBytes) {
    // prlimit sets the stack limit and then becomes the helper, so the limit applies to the helper
    // alone and not to the test process. Zero leaves the inherited limit.
    if (stackBytes > 0)
        return runProcess({"/usr/bin/prlimit", "--stack=" + std::to_string(stackBytes), "--",
                           ZT_BIN_DIR "/ZorvelWorkbook"},
                          input);
    return runProcess({ZT_BIN_DIR "/ZorvelWorkbook"}, input);
}

Json fullRequest(const Json& fields) {
    // All thirteen members are present, texts empty and the page start at 1, so a test states just
    // what it cares about.
    Json r = {{"operation", ""}, {"path", ""},  {"output", ""}, {"previous", ""}, {"sheet", ""},
              {"cell", ""},      {"value", ""}, {"kind", ""},   {"range", ""},    {"group", ""},
              {"measure", ""},   {"row", 1},    {"column", 1}};
    // Known names are overwritten and unknown ones added, which is how a test gets a member too
    // many.
    for (const auto& [key, value] : fields.items())
        r[key] = value;
    return r;
}

Json request(const Json& fields) {
    // Failures that the helper reports arrive as an error member with status zero, so the status
    // check holds for those requests too. Output that is not JSON makes the parse throw and ends
    // the test.
    const RunResult result = runHelper(fullRequest(fields).dump());
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.output.empty());
    EXPECT_EQ(result.output.back(), '\n');
    return Json::parse(result.output);
}

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // An existing file is replaced. The stream closes when the function returns, so a process
    // started afterwards sees all the bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {

// Zip numbers are little-endian: 0x0403 becomes the bytes 03 04. Bits above the sixteenth are
// dropped.
void put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
    // Low half first, so 0x04034b50 comes out as 50 4B 03 04, the letters PK followed by 3 and 4.
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string rawDeflate(const std::string& data) {
    z_stream z{};
    // Negative window bits ask for a raw deflate stream without zlib's header and trailer, which
    // is the form a zip entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that the single deflate call below can finish the stream; the
    // unused rest is cut off afterwards.
    std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    // zlib declares its input pointer without const but does not write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Zero bytes deflated a chunk at a time, so that a large bomb never exists in memory whole.
std::string deflateZeros(uint64_t count, uint32_t& crc) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const std::string chunk(1u << 20, '\0');
    std::string out;
    char buffer[1u << 16];
    // Called with a null buffer, crc32 returns its starting value. The caller's variable then
    // gathers the checksum of the uncompressed zeros.
    crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    uint64_t left = count;
    // Runs at least once, so that even a count of zero gets a finished stream.
    do {
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(left, chunk.size()));
        crc =
            static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), piece));
        left -= piece;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = piece;
        // Decided after the piece is taken off, so the last piece carries the finish: 2.5 MiB goes
        // in as 1, 1 and 0.5 MiB, and the third call ends the stream.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer may mean that more output is waiting. Space left over shows
        // that the piece has been dealt with, and the next one may replace the input.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    return out;
}

} // namespace

// Writes the entries one after another while collecting the central directory beside them, then
// appends the directory and its end record. Declared values in an item replace the computed ones
// in both headers, so the headers agree with each other even when they contradict the data. Sizes
// and offsets are 32-bit, with no zip64 fields.
std::string makeZip(const std::vector<ZipItem>& items) {
    std::string zip;
    std::string directory;
    for (const ZipItem& item : items) {
        uint32_t crc =
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                                        static_cast<uInt>(item.data.size())));
        // For an item made of zeros, deflateZeros also overwrites crc, because the checksum taken
        // above covered just the item's data.
        const std::string stored = item.zeros > 0 ? deflateZeros(item.zeros, crc)
                                   : item.deflate ? rawDeflate(item.data)
                                                  : item.data;
        // Applied last, so a declared checksum wins over whichever one was computed.
        crc = item.declaredCrc.value_or(crc);
        const uint64_t trueSize = item.zeros > 0 ? item.zeros : item.data.size();
        // Zero is a size that can be declared; a negative number means the true one. The
        // compressed size is always the real length, so a reader still finds the next entry.
        const uint32_t size = static_cast<uint32_t>(
            item.declaredSize >= 0 ? static_cast<uint64_t>(item.declaredSize) : trueSize);
        // 0xFFFF stands for no choice, and the method then follows from deflate: 8 for deflated, 0
        // for stored. Another number is written as it is, without changing how the data was
        // packed.
        const uint16_t method = item.method != 0xFFFF ? item.method : (item.deflate ? 8 : 0);
        // Sets just the flag bit that announces encryption; the bytes themselves stay readable.
        const uint16_t flags = item.encrypted ? 1 : 0;
        // Taken before the local header is written, since the directory has to point at the header
        // and not at the data.
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        // The local header: version, flags, method, time, date, checksum, sizes and name length
        // fill 30 bytes before the name. spoilChecksum relies on this layout.
        put32(zip, 0x04034b50);
        put16(zip, 20);
        put16(zip, flags);
        put16(zip, method);
        put16(zip, 0);
        // The date field packs day, month and years since 1980, so 0x21 is day 1 of month 1 in
        // 1980. A fixed date makes equal items give equal bytes.
        put16(zip, 0x21);
        put32(zip, crc);
        put32(zip, static_cast<uint32_t>(stored.size()));
        put32(zip, size);
        put16(zip, static_cast<uint32_t>(item.name.size()));
        put16(zip, 0);
        zip += item.name;
        zip += stored;
        // The directory entry repeats these fields after a second version number, and its fixed
        // part is 46 bytes long.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, flags);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, static_cast<uint32_t>(stored.size()));
        put32(directory, size);
        put16(directory, static_cast<uint32_t>(item.name.size()));
        // Lengths of the extra field and comment, disk number and internal attributes, then the
        // external attributes in 32 bits; all zero.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += item.name;
    }
    // Where the directory begins; it must be read before the directory is appended.
    const uint32_t start = static_cast<uint32_t>(zip.size());
    zip += directory;
    // The end record, by which readers find the directory: disk numbers, the entry count for this
    // disk and in total, the directory's size and start, and an empty comment.
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<uint32_t>(items.size()));
    put16(zip, static_cast<uint32_t>(items.size()));
    put32(zip, static_cast<uint32_t>(directory.size()));
    put32(zip, start);
    put16(zip, 0);
    return zip;
}

// Changes the checksum in the local header and in the directory entry alike, so the two still
// match each other and just the data disagrees.
void spoilChecksum(std::string& zip, const std::string& name) {
    const auto patch = [&](const std::string& signature, size_t crcAt, size_t nameLengthAt,
                           size_t nameAt) {
        for (size_t at = zip.find(signature); at != std::string::npos;
             at = zip.find(signature, at + 4)) {
            // The name length is little-endian. The casts to unsigned keep a byte of 0x80 or more
            // from turning negative and spoiling the sum.
            const size_t length = static_cast<unsigned char>(zip[at + nameLengthAt]) |
                                  static_cast<unsigned char>(zip[at + nameLengthAt + 1]) << 8;
            // The name is compared as well, so other entries stay untouched, and so do chance
            // signatures inside packed data that no such name follows. XOR with a value other than
            // zero is sure to change the byte; a second call would restore it.
            if (zip.compare(at + nameAt, length, name) == 0)
                zip[at + crcAt] = static_cast<char>(zip[at + crcAt] ^ 0x5A);
        }
    };
    // Offsets of the checksum, the name length and the name, counted from each signature as
    // makeZip lays them out.
    patch(std::string("PK\3\4"), 14, 26, 30);
    patch(std::string("PK\1\2"), 16, 28, 46);
}

std::string withPartChanged(std::vector<ZipItem> items, const std::string& part,
                            const std::string& from, const std::string& to) {
    // Equal lengths keep the part's size and the position of everything else in it.
    EXPECT_EQ(from.size(), to.size());
    bool found = false;
    for (ZipItem& item : items) {
        if (item.name != part)
            continue;
        const size_t at = item.data.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // A second match would leave it unclear which place the test changes.
        EXPECT_EQ(item.data.find(from, at + 1), std::string::npos) << from << " must occur once";
        if (at == std::string::npos)
            break;
        // Taken before the replacement. Without it makeZip would compute a checksum that fits the
        // changed bytes, and there would be no mismatch.
        item.declaredCrc =
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                                        static_cast<uInt>(item.data.size())));
        item.data.replace(at, from.size(), to);
        found = true;
    }
    // A misspelt part name would otherwise give an intact archive.
    EXPECT_TRUE(found) << part;
    return makeZip(items);
}

// Turns the description into the parts of a package. A part has to be consistent in three places:
// its content type, its relationship and its own entry, so the optional ones are tested by the
// same condition each time. Sheet names, row data and the extra fragments are inserted as they
// are; callers supply XML that is already escaped.
std::vector<ZipItem> bookItems(const Book& book) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    std::string workbookRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdStyles\" Type=\"" +
        rel + "/styles\" Target=\"styles.xml\"/>";
    std::string sheets;
    std::vector<ZipItem> items;
    // Sheet i gets number i + 1 in its file name, sheet id and relationship id: the first is
    // sheet1.xml, reached through rId1. Tests that replace a sheet depend on that name.
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" "
                 "ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        workbookRels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
                        "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        sheets += "<sheet name=\"" + book.sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" +
                  n + "\"/>";
    }
    if (!book.sharedStrings.empty()) {
        types += "<Override PartName=\"/xl/sharedStrings.xml\" "
                 "ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        // The shared strings, styles and calculation chain have ids in words, so they cannot
        // collide with the numbered ids of the sheets.
        workbookRels += "<Relationship Id=\"rIdStrings\" Type=\"" + rel +
                        "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    }
    if (book.calcChain) {
        types += "<Override PartName=\"/xl/calcChain.xml\" "
                 "ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>";
        workbookRels += "<Relationship Id=\"rIdChain\" Type=\"" + rel +
                        "/calcChain\" Target=\"calcChain.xml\"/>";
    }
    types += "</Types>";
    workbookRels += "</Relationships>";
    items.push_back({"[Content_Types].xml", types});
    items.push_back(
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    items.push_back(
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"" +
             main + "\" xmlns:r=\"" + rel + "\">" +
             (book.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>") + "<sheets>" +
             sheets + "</sheets>" + book.workbookExtra + "</workbook>"});
    items.push_back({"xl/_rels/workbook.xml.rels", workbookRels});
    std::string styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"" +
        main + "\">";
    if (!book.numberFormats.empty()) {
        styles += "<numFmts count=\"" + std::to_string(book.numberFormats.size()) + "\">";
        // Custom formats take ids from 164 upwards, in order, so cellFormats refers to the first
        // one as 164 and the second as 165.
        for (size_t i = 0; i < book.numberFormats.size(); ++i) {
            std::string code;
            // The code goes into an attribute in double quotes, so quotes, ampersands and opening
            // angle brackets are escaped. Bytes of multi-byte characters pass through one at a
            // time and stay intact.
            for (char c : book.numberFormats[i])
                code += c == '"'   ? std::string("&quot;")
                        : c == '&' ? std::string("&amp;")
                        : c == '<' ? std::string("&lt;")
                                   : std::string(1, c);
            styles += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"" + code +
                      "\"/>";
        }
        styles += "</numFmts>";
    }
    styles +=
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
        "patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>";
    // At least one cell format is written, since cells without a style use the first.
    std::vector<int> formats = book.cellFormats.empty() ? std::vector<int>{0} : book.cellFormats;
    styles += "<cellXfs count=\"" + std::to_string(formats.size()) + "\">";
    // The order is kept, because a cell's s attribute counts these entries from zero.
    for (int id : formats)
        styles += "<xf numFmtId=\"" + std::to_string(id) +
                  "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"" +
                  (id != 0 ? " applyNumberFormat=\"1\"" : "") + "/>";
    styles += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
              "builtinId=\"0\"/></cellStyles></styleSheet>";
    items.push_back({"xl/styles.xml", styles});
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        const BookSheet& s = book.sheets[i];
        items.push_back(
            {"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
                 main + "\" xmlns:r=\"" + rel + "\">" + s.before + "<sheetData>" + s.data +
                 "</sheetData>" + s.after + "</worksheet>"});
    }
    if (!book.sharedStrings.empty()) {
        std::string sst =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + main +
            "\" count=\"" + std::to_string(book.sharedStrings.size()) + "\" uniqueCount=\"" +
            std::to_string(book.sharedStrings.size()) + "\">";
        // Entries bring their own inner markup, which is how a test gets rich text runs or
        // phonetic text.
        for (const std::string& si : book.sharedStrings)
            sst += "<si>" + si + "</si>";
        items.push_back({"xl/sharedStrings.xml", sst + book.sharedStringsAfter + "</sst>"});
    }
    // The chain names just A1 of the first sheet, whatever the book holds.
    if (book.calcChain)
        items.push_back(
            {"xl/calcChain.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<calcChain xmlns=\"" +
                 main + "\"><c r=\"A1\" i=\"1\"/></calcChain>"});
    return items;
}

std::string makeBook(const Book& book) {
    return makeZip(bookItems(book));
}

std::string zipPart(const std::string& zipPath, const std::string& part) {
    // unzip reads its member argument as a pattern: "[" opens a set unless written "[[]".
    std::string pattern;
    // [Content_Types].xml is asked for as [[]Content_Types].xml.
    for (char c : part)
        pattern += c == '[' ? std::string("[[]") : std::string(1, c);
    return run({"/usr/bin/unzip", "-p", zipPath, pattern}).output;
}

std::vector<std::string> zipNames(const std::string& zipPath) {
    // This form prints bare names, one to a line, without header or totals.
    const std::string listing = run({"/usr/bin/unzip", "-Z1", zipPath}).output;
    std::vector<std::string> names;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

std::string python(const std::string& script, const std::vector<std::string>& args) {
    // With -c the script finds the added arguments from sys.argv[1] on.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult result = run(argv);
    EXPECT_EQ(result.status, 0) << script;
    return result.output;
}

std::string soffice(const std::string& file, const std::string& filter, const std::string& outDir,
                    const std::string& extension) {
    // The profile lives in the output directory, so a run neither waits for nor changes the user's
    // own office profile.
    const RunResult result = run({ZT_BOUNDED_SOFFICE, "--headless", "--norestore",
                                  "-env:UserInstallation=file://" + outDir + "/lo-profile",
                                  "--convert-to", filter, "--outdir", outDir, file});
    EXPECT_EQ(result.status, 0);
    // The result's path is worked out, not read from the output: b.xlsx with extension csv gives
    // b.csv in outDir. The extension therefore has to fit the filter. A file name without a slash
    // works too, since npos + 1 is 0.
    const std::string base = file.substr(file.rfind('/') + 1);
    return outDir + "/" + base.substr(0, base.rfind('.')) + "." + extension;
}

std::string cellValue(const Json& page, int row, int column, const char* member) {
    // Row and column count from zero within the page. Outside it at() throws, so a page that came
    // back too small fails the test.
    const Json& cell = page.at("rows").at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
    // A missing member reads as an empty string, because the helper leaves out an empty formula.
    return cell.contains(member) ? cell.at(member).get<std::string>() : std::string();
}

} // namespace wbtest
