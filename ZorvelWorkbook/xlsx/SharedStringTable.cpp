/*
 * Loads the shared strings into one joined text with end offsets, and falls back for good to one
 * emptiness flag per entry when the next entry would exceed the memory limit.
 */
#include "xlsx/SharedStringTable.h"

#include "xlsx/Package.h"
#include "xlsx/SharedStrings.h"

namespace xlsx {

SharedStringTable::SharedStringTable(const Package& package, const std::string& part) {
    forEachSharedString(
        package, part, [](uint32_t) { return true; },
        [this](uint32_t, std::string& text) {
            ++count_;
            if (holdsTexts_ &&
                texts_.size() + text.size() + (ends_.size() + 1) * sizeof(uint32_t) <=
                    PackageLimits::kPartInMemory) {
                texts_ += text;
                ends_.push_back(static_cast<uint32_t>(texts_.size()));
                return true;
            }
            if (holdsTexts_) {
                // Too large to hold: keep only what a comparison needs to place cells.
                holdsTexts_ = false;
                empty_.reserve(ends_.size() + 1);
                // An entry is empty when it ends where the previous one ended: the ends 2, 2, 3
                // mark entry 1 as empty.
                for (size_t i = 0; i < ends_.size(); ++i)
                    empty_.push_back(ends_[i] == (i == 0 ? 0 : ends_[i - 1]));
                // Swapping with a temporary releases the memory, which clear would not guarantee.
                std::string().swap(texts_);
                std::vector<uint32_t>().swap(ends_);
            }
            empty_.push_back(text.empty());
            return true;
        });
}

bool SharedStringTable::isEmpty(uint32_t index) const {
    if (!holdsTexts_)
        return empty_[index];
    return ends_[index] == (index == 0 ? 0 : ends_[index - 1]);
}

// An entry begins where the previous one ends, and the view points into texts_, so it must not
// outlive the table.
std::string_view SharedStringTable::text(uint32_t index) const {
    const uint32_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(texts_).substr(begin, ends_[index] - begin);
}

} // namespace xlsx
