/*
 * Builds sheet markup for test workbooks, runs an operation on them and compares the output
 * package with its source. Cell strings go into sheetRow(), rows into a Book, and book() writes
 * the file that operate() then works on. The comparison goes part by part: listing parts may gain
 * entries and are compared element by element, while the others must match byte for byte.
 */
#include "NewSheetTestSupport.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace wbtest {
namespace {

// Turns r:id into id. The result points into the given name, so it is valid only as long as the
// parsed document.
std::string_view localName(const char* name) {
    const std::string_view text = name;
    const size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// Every listing element of a part, as its local name and its attributes (prefixes left out,
// namespace declarations too, since a copy may declare them in another place).
std::multiset<std::string> listings(const std::string& xml) {
    static const std::set<std::string_view> kinds = {"sheet",        "Override",   "Default",
                                                     "Relationship", "pivotCache", "definedName"};
    pugi::xml_document document;
    // A parse failure is recorded but does not stop the function, which goes on with whatever was
    // read.
    EXPECT_TRUE(document.load_string(xml.c_str()));
    std::multiset<std::string> out;
    // The search covers all depths and ignores prefixes; the name check below picks the elements
    // to compare.
    for (const pugi::xpath_node& n : document.select_nodes("//*")) {
        const pugi::xml_node node = n.node();
        if (!kinds.count(localName(node.name())))
            continue;
        std::vector<std::string> attributes;
        for (const pugi::xml_attribute& a : node.attributes())
            if (std::string_view(a.name()).substr(0, 5) != "xmlns")
                attributes.push_back(std::string(localName(a.name())) + "=" + a.value());
        // Sorting makes the order of attributes irrelevant. A sheet element gives, for example,
        // "sheet id=rId1 name=S sheetId=1|", with any text of the element after the bar.
        std::sort(attributes.begin(), attributes.end());
        std::string key(localName(node.name()));
        for (const std::string& a : attributes)
            key += " " + a;
        out.insert(key + "|" + node.child_value());
    }
    return out;
}

} // namespace

// The value goes in as it is, so a caller has to escape & and < itself. The space attribute keeps
// leading and trailing blanks.
std::string textCell(const std::string& ref, const std::string& value) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + value +
           "</t></is></c>";
}

// Style 0 is the default and writes no s attribute.
std::string numberCell(const std::string& ref, const std::string& value, int style) {
    return "<c r=\"" + ref + "\"" + (style ? " s=\"" + std::to_string(style) + "\"" : "") + "><v>" +
           value + "</v></c>";
}

std::string sheetRow(int row, const std::string& cells) {
    return "<row r=\"" + std::to_string(row) + "\">" + cells + "</row>";
}

std::string NewSheetTest::book(const Book& b, const std::string& name) {
    writeFile(dir.file(name), makeBook(b));
    return dir.file(name);
}

Json NewSheetTest::operate(const Json& fields) {
    last = dir.file("out" + std::to_string(++outputs) + ".xlsx");
    Json r = fields;
    // Set after copying the fields, so an output given by the caller is replaced.
    r["output"] = last;
    return request(r);
}

// Tells whether the latest operation left a file behind. Before the first one, last is empty and
// the answer is false.
bool NewSheetTest::lastExists() const {
    struct stat s {};
    return ::stat(last.c_str(), &s) == 0;
}

const std::set<std::string>& listingParts() {
    static const std::set<std::string> parts = {"[Content_Types].xml", "xl/workbook.xml",
                                                "xl/_rels/workbook.xml.rels"};
    return parts;
}

std::vector<std::string> addedParts(const std::string& original, const std::string& output) {
    const std::vector<std::string> before = zipNames(original);
    std::vector<std::string> added;
    for (const std::string& name : zipNames(output))
        if (std::find(before.begin(), before.end(), name) == before.end())
            added.push_back(name);
    // Sorted, so expected lists do not depend on the order inside the archive.
    std::sort(added.begin(), added.end());
    return added;
}

void expectOriginalKept(const std::string& original, const std::string& output) {
    const std::vector<std::string> names = zipNames(output);
    for (const std::string& name : zipNames(original)) {
        // A missing part ends this function at once, so later parts are not compared, but the
        // calling test goes on.
        ASSERT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        if (!listingParts().count(name)) {
            EXPECT_EQ(zipPart(output, name), zipPart(original, name)) << name;
            continue;
        }
        const std::multiset<std::string> kept = listings(zipPart(output, name));
        // Checks in one direction only: the output may have extra entries, as a new sheet needs
        // its own.
        for (const std::string& entry : listings(zipPart(original, name)))
            EXPECT_TRUE(kept.count(entry)) << name << ": " << entry;
    }
}

void expectNewPartsWellFormed(const std::string& original, const std::string& output) {
    TempDir dir;
    int checked = 0;
    for (const std::string& name : zipNames(output)) {
        const std::string part = zipPart(output, name);
        // Parts with the same bytes as in the source are skipped.
        if (part == zipPart(original, name))
            continue;
        const std::string file = dir.file("part" + std::to_string(++checked) + ".xml");
        writeFile(file, part);
        // xmllint reports an undeclared namespace prefix but still exits with 0.
        const RunResult lint =
            run({"/bin/sh", "-c", "/usr/bin/xmllint --noout \"$1\" 2>&1", "sh", file});
        EXPECT_EQ(lint.status, 0) << name;
        EXPECT_EQ(lint.output, "") << name;
    }
    // Without this, an output with no changed part would pass with nothing checked.
    EXPECT_GT(checked, 0);
}

} // namespace wbtest
