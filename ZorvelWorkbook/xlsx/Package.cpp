/*
 * Layers edits over an opened archive that itself stays unmodified. Each edited part gets a Change
 * record, found by its lower-cased name, whose flags say whether the tree, new bytes or a removal
 * applies; write merges these records with the archive entries. A tree must be obtained through
 * xml or createXml before markChanged accepts the part. The free functions at the end compute part
 * names and relationship paths without touching a package.
 */
#include "xlsx/Package.h"

#include "xlsx/CaseFold.h"
#include "xlsx/Error.h"
#include "xlsx/XmlDom.h"
#include "xlsx/ZipWriter.h"

#include <algorithm>
#include <ctime>

namespace xlsx {

std::unique_ptr<Package> Package::open(int fd) {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<Package>(
        new Package(ZipArchive::open(fd, PackageLimits::kUncompressedBudget)));
}

std::string Package::key(std::string_view part) const {
    return asciiLower(part);
}

// Creates the record on first use. A record with no flag and no tree means "unchanged": contains
// and write then fall back to the archive. References stay valid when further records are added,
// because std::map does not move its elements.
Package::Change& Package::change(std::string_view part) {
    const std::string k = key(part);
    auto it = changes_.find(k);
    if (it == changes_.end()) {
        it = changes_.emplace(k, Change{}).first;
        // The key has lost its capitals, so the spelling for the output is kept here: the
        // archive's own, or the caller's for a new part.
        it->second.name = canonicalName(part);
    }
    return it->second;
}

const Package::Change* Package::findChange(std::string_view part) const {
    const auto it = changes_.find(key(part));
    return it == changes_.end() ? nullptr : &it->second;
}

std::string Package::canonicalName(std::string_view part) const {
    const ZipEntry* entry = archive_->find(part);
    return entry != nullptr ? entry->name : std::string(part);
}

bool Package::contains(std::string_view part) const {
    if (const Change* c = findChange(part)) {
        if (c->removed)
            return false;
        if (c->tree || c->replaced)
            return true;
    }
    return archive_->find(part) != nullptr;
}

// Like read, this consults the archive alone. After put or remove it still gives the old content,
// and a part that exists just through createXml or put throws.
std::unique_ptr<ByteSource> Package::stream(std::string_view part) const {
    const ZipEntry* entry = archive_->find(part);
    if (entry == nullptr)
        throw Error("工作簿缺少部件 " + std::string(part) + "。");
    return archive_->inflate(*entry);
}

std::string Package::read(std::string_view part) const {
    const ZipEntry* entry = archive_->find(part);
    if (entry == nullptr)
        throw Error("工作簿缺少部件 " + std::string(part) + "。");
    return archive_->readAll(*entry, PackageLimits::kPartInMemory);
}

pugi::xml_document& Package::xml(std::string_view part) {
    Change& c = change(part);
    if (!c.tree) {
        if (c.removed || c.replaced)
            throw Error("工作簿部件 " + std::string(part) + " 已被替换，不能再作为 XML 读取。");
        // Parsed into a local document first, so a failed read or parse leaves the record without
        // a tree and a later call tries again.
        auto document = std::make_unique<pugi::xml_document>();
        parseXml(*document, read(part), c.name);
        c.tree = std::move(document);
    }
    return *c.tree;
}

// Replaces any earlier tree, so a reference obtained before from xml or createXml for this part
// dangles afterwards; put and remove have the same effect.
pugi::xml_document& Package::createXml(std::string_view part) {
    const bool existed = archive_->find(part) != nullptr;
    Change& c = change(part);
    c.tree = std::make_unique<pugi::xml_document>();
    c.treeChanged = true;
    c.removed = false;
    c.replaced = false;
    // A new part that was removed and created again is still listed in added_; the search keeps it
    // from being written twice and preserves its first position.
    if (!existed && std::find(added_.begin(), added_.end(), key(part)) == added_.end())
        added_.push_back(key(part));
    return *c.tree;
}

void Package::markChanged(std::string_view part) {
    Change& c = change(part);
    if (!c.tree)
        throw Error("工作簿部件 " + std::string(part) + " 尚未读取。");
    c.treeChanged = true;
}

void Package::put(std::string_view part, DeflatedPart bytes) {
    const bool existed = archive_->find(part) != nullptr;
    Change& c = change(part);
    c.tree.reset();
    // Clearing this matters because write prefers a changed tree over the stored bytes.
    c.treeChanged = false;
    c.removed = false;
    c.replaced = true;
    c.bytes = std::move(bytes);
    if (!existed && std::find(added_.begin(), added_.end(), key(part)) == added_.end())
        added_.push_back(key(part));
}

void Package::put(std::string_view part, std::string_view bytes) {
    put(part, Deflater::deflate(bytes));
}

void Package::remove(std::string_view part) {
    // The record stays in the map as a marker; erasing it would make the archive's entry visible
    // again.
    Change& c = change(part);
    c.tree.reset();
    c.treeChanged = false;
    c.replaced = false;
    c.removed = true;
    c.bytes = {};
}

void Package::write(int fd) {
    ZipWriter writer(fd);
    const std::time_t now = std::time(nullptr);
    auto writeChange = [&](const Change& c, std::time_t modified) {
        if (c.treeChanged)
            writer.add(c.name, Deflater::deflate(serializeXml(*c.tree)), modified);
        else
            writer.add(c.name, c.bytes, modified);
    };
    for (const ZipEntry& entry : archive_->entries()) {
        const Change* c = findChange(entry.name);
        if (c != nullptr && c->removed)
            continue;
        // A part that was parsed but never marked changed takes the copy branch, so reading a tree
        // does not rewrite the part.
        if (c != nullptr && (c->treeChanged || c->replaced))
            writeChange(*c, now);
        else
            writer.copy(*archive_, entry);
    }
    for (const std::string& k : added_) {
        // Keys enter added_ after change() has made their record, and records are not erased, so
        // at() finds them.
        const Change& c = changes_.at(k);
        if (!c.removed && (c.treeChanged || c.replaced))
            writeChange(c, now);
    }
    writer.finish();
}

// Keeps the trailing slash so that a file name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a folder gives "".
std::string folderOf(std::string_view part) {
    const size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty name of the package root
// gives "_rels/.rels".
std::string relationshipsPartOf(std::string_view part) {
    const size_t slash = part.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

// A leading "/" makes the target start at the package root. From "xl/worksheets/sheet1.xml",
// "../media/image1.png" joins to "xl/worksheets/../media/image1.png"; ".." pops "worksheets",
// leaving "xl/media/image1.png".
std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
    std::string joined = !target.empty() && target[0] == '/'
                             ? std::string(target.substr(1))
                             : folderOf(sourcePart) + std::string(target);
    // Normalise "." and ".." segments.
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos)
            slash = joined.size();
        const std::string segment = joined.substr(start, slash - start);
        if (segment == "..") {
            // A ".." with nothing left to pop is dropped, so the result cannot climb above the
            // root.
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& s : segments) {
        if (!out.empty())
            out.push_back('/');
        out += s;
    }
    return out;
}

// Goes up once for each source folder below the shared prefix. From "xl/worksheets/sheet1.xml" to
// "xl/media/image1.png" the prefix is "xl/", giving "../media/image1.png".
std::string relativeTarget(std::string_view sourcePart, std::string_view targetPart) {
    const std::string from = folderOf(sourcePart);
    const std::string_view to = targetPart;
    // Common folder prefix.
    size_t common = 0;
    // The prefix grows at slashes alone, so "xl/drawings/" and "xl/drawing1.xml" share "xl/" and
    // not "xl/drawing". The comparison is case-sensitive.
    for (size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i)
        if (from[i] == '/')
            common = i + 1;
    std::string out;
    for (size_t i = common; i < from.size(); ++i)
        if (from[i] == '/')
            out += "../";
    out += std::string(to.substr(common));
    return out;
}

} // namespace xlsx
