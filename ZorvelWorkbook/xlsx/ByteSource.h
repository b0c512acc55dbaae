#pragma once

#include <cstddef>
#include <memory>

namespace xlsx {

// A stream of bytes read in chunks: an inflating zip entry, or a string in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills at most `capacity` bytes; returns 0 at the end. Throws xlsx::Error on failure.
    virtual size_t read(char* buffer, size_t capacity) = 0;
};

// Reads what is left of `source` and drops it, so that a source that checks its bytes once they
// are all read (an inflating zip entry) does so.
inline void readToEnd(ByteSource& source) {
    constexpr size_t kChunk = 64u << 10;
    const std::unique_ptr<char[]> rest(new char[kChunk]);
    while (source.read(rest.get(), kChunk) > 0) {
    }
}

} // namespace xlsx
