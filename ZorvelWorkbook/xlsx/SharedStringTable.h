#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class Package;

// A workbook's whole shared-string table, read in one pass. The texts are held while they and
// their index fit in PackageLimits::kPartInMemory; past that only whether each entry is empty is
// kept, and a caller reads the texts it needs with readSharedStrings.
class SharedStringTable {
public:
    SharedStringTable(const Package& package, const std::string& part);

    uint32_t size() const { return count_; }
    bool holdsTexts() const { return holdsTexts_; }
    // `index` must be below size().
    bool isEmpty(uint32_t index) const;
    // Only while holdsTexts(); `index` must be below size().
    std::string_view text(uint32_t index) const;

private:
    uint32_t count_ = 0;
    bool holdsTexts_ = true;
    std::string texts_;
    std::vector<uint32_t> ends_; // where each entry's text ends in texts_
    std::vector<bool> empty_;    // once the texts are dropped
};

} // namespace xlsx
