#pragma once

#include "xlsx/ByteSource.h"
#include "xlsx/Deflater.h"
#include "xlsx/ZipArchive.h"

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// Limits of one opened package.
struct PackageLimits {
    // Sum of the declared uncompressed sizes of all entries.
    static constexpr uint64_t kUncompressedBudget = 256u << 20;
    // A part held in memory as a whole (a tree or a text); larger parts are only streamed.
    static constexpr uint64_t kPartInMemory = 8u << 20;
};

// An OPC package (the zip container of a workbook) with the changes an operation makes to it.
// Part names are zip entry names without the leading "/", compared without regard to ASCII case.
// Parts edited as trees are parsed once and serialized only when marked changed; parts given new
// bytes replace the old; everything else is copied to the output with its stored bytes
// untouched, in the original order, new parts last.
class Package {
public:
    // Takes ownership of `fd`.
    static std::unique_ptr<Package> open(int fd);

    const ZipArchive& archive() const { return *archive_; }
    // True when the part exists now (in the original and not removed, or added).
    bool contains(std::string_view part) const;
    // The original bytes of a part, streamed, counted and, once read to the end, checked against
    // the part's CRC-32. Throws when it does not exist.
    std::unique_ptr<ByteSource> stream(std::string_view part) const;
    // The part's original bytes as a whole, refusing more than kPartInMemory.
    std::string read(std::string_view part) const;

    // The part as a tree, parsed on first use. Call markChanged after editing it.
    pugi::xml_document& xml(std::string_view part);
    // A new part as a tree; it is written when the package is written.
    pugi::xml_document& createXml(std::string_view part);
    void markChanged(std::string_view part);

    void put(std::string_view part, DeflatedPart bytes);
    void put(std::string_view part, std::string_view bytes);
    void remove(std::string_view part);

    void write(int fd);

private:
    explicit Package(std::unique_ptr<ZipArchive> archive) : archive_(std::move(archive)) {}
    std::string key(std::string_view part) const;
    std::string canonicalName(std::string_view part) const;

    struct Change {
        std::string name;
        std::unique_ptr<pugi::xml_document> tree;
        bool treeChanged = false;
        bool removed = false;
        bool replaced = false;
        DeflatedPart bytes;
    };
    Change& change(std::string_view part);
    const Change* findChange(std::string_view part) const;

    std::unique_ptr<ZipArchive> archive_;
    std::map<std::string, Change> changes_; // by lower-cased name
    std::vector<std::string> added_;        // lower-cased names of new parts, in order
};

// Part name helpers.
std::string folderOf(std::string_view part);
std::string relationshipsPartOf(std::string_view part);
// Resolves a relationship target against its source part's folder ("" for the package root).
std::string resolveTarget(std::string_view sourcePart, std::string_view target);
// A relative target from one part to another, as spreadsheet programs write them.
std::string relativeTarget(std::string_view sourcePart, std::string_view targetPart);

} // namespace xlsx
