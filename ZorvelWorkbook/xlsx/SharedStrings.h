#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

namespace xlsx {

class Package;

// The shared-string table, read as a stream. Only the wanted entries are kept, and reading stops
// after the highest one, so a page costs memory for its own strings only. The text of an entry
// is its runs joined, phonetic runs left out, "_xHHHH_" escapes decoded.
std::unordered_map<uint32_t, std::string> readSharedStrings(const Package& package,
                                                            const std::string& part,
                                                            const std::set<uint32_t>& wanted);

} // namespace xlsx
