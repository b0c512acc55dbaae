#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>

namespace xlsx {

class Package;

// The shared-string table, read as a stream. Only the wanted entries are kept, and reading stops
// after the highest one, so a page costs memory for its own strings only. A read that reaches the
// table's end (its last entry wanted) checks the part's CRC-32; one that stops earlier cannot. The
// text of an entry is its runs joined, phonetic runs left out, "_xHHHH_" escapes decoded.
std::unordered_map<uint32_t, std::string> readSharedStrings(const Package& package,
                                                            const std::string& part,
                                                            const std::set<uint32_t>& wanted);

// Streams the table's entries in order. `wantText(index)` says whether an entry's text is
// gathered; `visit(index, text)` then gets every entry (the text empty when not gathered) and
// returns false to stop reading.
void forEachSharedString(const Package& package, const std::string& part,
                         const std::function<bool(uint32_t)>& wantText,
                         const std::function<bool(uint32_t, std::string&)>& visit);

} // namespace xlsx
