/*
 * Tests the package layer under the workbook: zip parts, relationships, content types and the XML
 * scanner. Most tests build a small book in a temporary folder, open it or send it through
 * request, and compare the parts of the output with those of the input. The guiding rule is that
 * whatever an operation did not touch keeps its bytes. The scanner tests need no zip and feed
 * strings through a small byte source that hands them out in tiny pieces.
 */
#include "WorkbookTestSupport.h"
#include "xlsx/ContentTypes.h"
#include "xlsx/Error.h"
#include "xlsx/Package.h"
#include "xlsx/Relationships.h"
#include "xlsx/Workbook.h"
#include "xlsx/XmlScanner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wbtest;

namespace {

// O_CLOEXEC keeps the descriptor out of the helper programs that other steps start.
std::unique_ptr<xlsx::Workbook> openBook(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return xlsx::Workbook::open(fd);
}

// The path must not exist yet: O_EXCL makes the open fail otherwise. The descriptor is closed
// before callers read the file back.
void writeBook(xlsx::Workbook& book, const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    book.write(fd);
    close(fd);
}

// The lists of part names must be equal, order included, even for the parts in except; those are
// excused from the byte comparison alone. An operation that adds or drops a part therefore fails
// here whatever except holds.
void expectSameParts(const std::string& a, const std::string& b,
                     const std::vector<std::string>& except = {}) {
    const std::vector<std::string> names = zipNames(a);
    EXPECT_EQ(names, zipNames(b));
    for (const std::string& name : names) {
        if (std::find(except.begin(), except.end(), name) != except.end())
            continue;
        EXPECT_EQ(zipPart(a, name), zipPart(b, name)) << name;
    }
}

const char* const kOpenpyxlBook = R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Sales'
ws['A1'] = 'Item'; ws['B1'] = 1234; ws['B1'].number_format = '#,##0.00'
ws['A2'] = 'Formula'; ws['B2'] = '=B1*2'
wb.create_sheet('Notes')['A1'] = 'hello'
wb.save(sys.argv[1])
)";

TEST(WorkbookPackage, NoChangeWriteKeepsEveryPartByteForByte) {
    TempDir dir;
    writeFile(dir.file("made.xlsx"),
              makeBook(Book{{{"A", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}}}));
    python(kOpenpyxlBook, {dir.file("openpyxl.xlsx")});
    for (const std::string name : {"made.xlsx", "openpyxl.xlsx"}) {
        auto book = openBook(dir.file(name));
        const std::string copy = dir.file("copy-" + name);
        writeBook(*book, copy);
        expectSameParts(dir.file(name), copy);
        // The copy is itself a workbook the layer opens.
        EXPECT_EQ(openBook(copy)->sheets().size(), book->sheets().size());
    }
}

TEST(WorkbookPackage, OpenpyxlSheetNamesAreListedInOrder) {
    TempDir dir;
    python(kOpenpyxlBook, {dir.file("b.xlsx")});
    const Json page = request({{"operation", "read"}, {"path", dir.file("b.xlsx")}});
    EXPECT_EQ(page.at("sheets"), Json::array({"Sales", "Notes"}));
    EXPECT_EQ(cellValue(page, 0, 1), "1,234.00");
    // "value" is the text as the number format shows it, while "editable" is the plain number a
    // user would type back, without the thousands separator.
    EXPECT_EQ(cellValue(page, 0, 1, "editable"), "1234");
    EXPECT_EQ(cellValue(page, 0, 1, "kind"), "number");
}

TEST(WorkbookPackage, EditRewritesOnlyTheChangedParts) {
    TempDir dir;
    Book book;
    // The second sheet and the shared string are there to be left alone; no cell refers to the
    // string.
    book.sheets = {{"A", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}, {"B", ""}};
    book.sharedStrings = {"<t>shared</t>"};
    writeFile(dir.file("b.xlsx"), makeBook(book));
    const Json r = request({{"operation", "edit"},
                            {"path", dir.file("b.xlsx")},
                            {"output", dir.file("o.xlsx")},
                            {"cell", "B1"},
                            {"kind", "text"},
                            {"value", "new"}});
    EXPECT_EQ(r.value("result", ""), "文本已保存");
    // With sheet1.xml as the one exception, the new text has to be stored in the sheet itself.
    // Appending it to the shared string table would change another part and fail here.
    expectSameParts(dir.file("b.xlsx"), dir.file("o.xlsx"), {"xl/worksheets/sheet1.xml"});
    EXPECT_NE(zipPart(dir.file("o.xlsx"), "xl/worksheets/sheet1.xml"),
              zipPart(dir.file("b.xlsx"), "xl/worksheets/sheet1.xml"));
}

TEST(WorkbookPackage, OutputFileRules) {
    TempDir dir;
    const std::string path = dir.file("b.xlsx");
    const std::string original =
        makeBook(Book{{{"A", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}}});
    writeFile(path, original);
    // Source, cell and value stay fixed, so the output path alone decides how each call below
    // ends.
    auto edit = [&](const std::string& output) {
        return request({{"operation", "edit"},
                        {"path", path},
                        {"output", output},
                        {"cell", "A1"},
                        {"kind", "number"},
                        {"value", "2"}});
    };
    // An existing file is never overwritten.
    writeFile(dir.file("exists.xlsx"), "precious");
    // Both halves matter: the caller gets an error, and the bytes already in the file stay as they
    // were.
    const Json exists = edit(dir.file("exists.xlsx"));
    EXPECT_NE(exists.value("error", "").find("文件已存在"), std::string::npos) << exists.dump();
    EXPECT_EQ(readFile(dir.file("exists.xlsx")), "precious");
    // Nor is a symbolic link followed, dangling or not.
    symlink(dir.file("elsewhere.xlsx").c_str(), dir.file("link.xlsx").c_str());
    EXPECT_TRUE(edit(dir.file("link.xlsx")).contains("error"));
    // A non-zero result means the link's target was never created, so the write did not go through
    // the link.
    EXPECT_NE(access(dir.file("elsewhere.xlsx").c_str(), F_OK), 0);
    // Capital extension is fine; the file is private.
    EXPECT_EQ(edit(dir.file("OUT.XLSX")).value("result", ""), "数值已保存");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("OUT.XLSX").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A wrong output path is found only after the edit succeeded in memory.
    EXPECT_EQ(edit(dir.file("out.txt")).value("error", ""), "无效的暂存路径。");
    EXPECT_EQ(edit("relative.xlsx").value("error", ""), "无效的暂存路径。");
    EXPECT_EQ(edit("").value("error", ""), "无效的暂存路径。");
    // Both the cell and the output path are bad here, and the message is about the cell.
    EXPECT_EQ(request({{"operation", "edit"},
                       {"path", path},
                       {"output", dir.file("x.txt")},
                       {"cell", "ZZZZ1"},
                       {"kind", "number"},
                       {"value", "2"}})
                  .value("error", ""),
              "请输入有效的单元格位置，例如 B2。");
    // No folder to write into: the system's reason.
    EXPECT_NE(edit(dir.file("no/such/folder.xlsx")).value("error", "").find("不存在"),
              std::string::npos);
    // After all the edits above, successful and failed, the source still has its first bytes.
    EXPECT_EQ(readFile(path), original);
}

TEST(WorkbookPackage, RelationshipsResolveAndGrow) {
    // Targets are resolved against the folder of the part that holds them: from xl/worksheets,
    // "../drawings/d1.xml" steps up to xl and gives xl/drawings/d1.xml. A leading slash starts at
    // the package root, and an empty source stands for the package itself.
    EXPECT_EQ(xlsx::resolveTarget("xl/workbook.xml", "worksheets/sheet1.xml"),
              "xl/worksheets/sheet1.xml");
    EXPECT_EQ(xlsx::resolveTarget("xl/worksheets/sheet1.xml", "../drawings/d1.xml"),
              "xl/drawings/d1.xml");
    EXPECT_EQ(xlsx::resolveTarget("xl/workbook.xml", "/xl/styles.xml"), "xl/styles.xml");
    EXPECT_EQ(xlsx::resolveTarget("", "xl/workbook.xml"), "xl/workbook.xml");
    // The reverse of resolveTarget: it takes two full part names and gives the path from the first
    // part's folder.
    EXPECT_EQ(xlsx::relativeTarget("xl/worksheets/sheet2.xml", "xl/drawings/drawing1.xml"),
              "../drawings/drawing1.xml");
    EXPECT_EQ(xlsx::relationshipsPartOf("xl/worksheets/sheet2.xml"),
              "xl/worksheets/_rels/sheet2.xml.rels");

    TempDir dir;
    writeFile(dir.file("b.xlsx"), makeBook(Book{{{"A", ""}}}));
    auto book = openBook(dir.file("b.xlsx"));
    xlsx::Package& package = book->package();
    xlsx::Relationships sheetRels(package, "xl/worksheets/sheet1.xml");
    // The sheet starts without relationships, which reads as an empty list and not as an error.
    // That is also why the first id handed out is rId1.
    EXPECT_TRUE(sheetRels.all().empty());
    const std::string id =
        sheetRels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing",
                      "xl/drawings/drawing1.xml");
    EXPECT_EQ(id, "rId1");
    package.put("xl/drawings/drawing1.xml", std::string_view("<xdr:wsDr xmlns:xdr=\"urn:x\"/>"));
    // A new part needs three things: its bytes, a relationship leading to it, and a content type.
    // The part name is given without a leading slash, but [Content_Types].xml has to hold it with
    // one.
    xlsx::ContentTypes(package).setOverride(
        "xl/drawings/drawing1.xml", "application/vnd.openxmlformats-officedocument.drawing+xml");
    // Nothing saves the relationships or content types explicitly, so their changes must already
    // be in the package when the book is written.
    writeBook(*book, dir.file("grown.xlsx"));
    const std::string rels = zipPart(dir.file("grown.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_NE(rels.find("Target=\"../drawings/drawing1.xml\""), std::string::npos) << rels;
    EXPECT_NE(
        zipPart(dir.file("grown.xlsx"), "[Content_Types].xml").find("/xl/drawings/drawing1.xml"),
        std::string::npos);
    // The relationship was added with its full type address and is found by the short kind
    // "drawing". Its part comes back as a full name, although the file stores the relative
    // "../drawings/drawing1.xml".
    auto reopened = openBook(dir.file("grown.xlsx"));
    EXPECT_EQ(xlsx::Relationships(reopened->package(), "xl/worksheets/sheet1.xml")
                  .ofKind("drawing")
                  .front()
                  .part,
              "xl/drawings/drawing1.xml");
}

// Serves a string as a byte stream in pieces of at most chunk_ bytes, so that tags, entities and
// the byte order mark get split across reads.
class StringSource : public xlsx::ByteSource {
public:
    explicit StringSource(std::string text, size_t chunk = 3)
        : text_(std::move(text)), chunk_(chunk) {}
    size_t read(char* buffer, size_t capacity) override {
        // pos_ never passes the end of the text, so the subtraction can't wrap. At the end n is 0,
        // which tells the reader that the input is over.
        const size_t n = std::min({capacity, chunk_, text_.size() - pos_});
        std::copy_n(text_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    size_t chunk_;
    size_t pos_ = 0;
};

TEST(WorkbookXmlScanner, EveryByteBelongsToOneTokenEvenInTinyChunks) {
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a:root xmlns:a=\"u\" "
                            "q='x\"y'><!-- c --><b k=\"1 &gt; 0\"/>"
                            "text &amp; more<![CDATA[<raw>]]><c>  </c></a:root>\n";
    StringSource source(xml);
    xlsx::XmlScanner scanner(source, "test.xml");
    std::string joined;
    std::string texts;
    for (;;) {
        const auto token = scanner.next();
        if (token == xlsx::XmlScanner::Token::End)
            break;
        // raw() is the token's exact source text. Joining it over all tokens must rebuild the
        // input, or a part copied through the scanner would lose bytes.
        joined += scanner.raw();
        if (token == xlsx::XmlScanner::Token::Text)
            texts += scanner.text() + "|";
        // The self-closing b counts as a start element too, and its attribute value comes back
        // with the entity decoded.
        if (token == xlsx::XmlScanner::Token::StartElement && scanner.localName() == "b") {
            EXPECT_EQ(scanner.attribute("k"), "1 > 0");
        }
    }
    EXPECT_EQ(joined, xml);
    // Entities are decoded, a CDATA section is a text token of its own, and white space is kept.
    // The first and last entries are the line breaks outside the root element.
    EXPECT_EQ(texts, "\n|text & more|<raw>|  |\n|");
}

TEST(WorkbookXmlScanner, RefusesWhatAPartNeverHolds) {
    // In order: crossed tags, an unclosed root, two roots, an unknown entity, text outside the
    // root, a DOCTYPE, an unquoted attribute and UTF-16 input. The last one gives its length, 10,
    // because the zero bytes would otherwise end the string early.
    const std::vector<std::string> bad = {
        "<a><b></a></b>", "<a>",
        "<a/><b/>",       "<a>&unknown;</a>",
        "text<a/>",       "<!DOCTYPE a><a/>",
        "<a x=1/>",       std::string("\xFF\xFE<\0a\0/\0>\0", 10)};
    for (const std::string& text : bad) {
        // With one byte per read, every token longer than a byte spans several reads.
        StringSource source(text, 1);
        xlsx::XmlScanner scanner(source, "bad.xml");
        auto drain = [&] {
            // Reads to the end and decodes each text, so an error raised by text() counts as well
            // as one raised by next().
            for (auto t = scanner.next(); t != xlsx::XmlScanner::Token::End; t = scanner.next())
                if (t == xlsx::XmlScanner::Token::Text) {
                    scanner.text();
                }
        };
        EXPECT_THROW(drain(), xlsx::Error) << text;
    }
}

} // namespace
