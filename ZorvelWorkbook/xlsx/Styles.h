#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xlsx {

class Package;

// What the cell styles say about number formats: the format code of every cell style index
// (a cell's "s" attribute). Read as a stream; the rest of the style sheet is left alone, since
// edits keep each cell's style index and never change the style sheet.
class Styles {
public:
    static Styles load(Package& package, const std::string& part);

    // The format id and code of a cell style; General for an unknown index.
    uint32_t formatId(uint32_t styleIndex) const;
    std::string formatCode(uint32_t styleIndex) const;
    size_t styleCount() const { return cellFormats_.size(); }

private:
    std::map<uint32_t, std::string> customCodes_;
    std::vector<uint32_t> cellFormats_;
};

// The code of a built-in number format id, as a Chinese-language spreadsheet program shows it;
// empty text for ids that have none.
std::string builtinFormatCode(uint32_t id);

} // namespace xlsx
