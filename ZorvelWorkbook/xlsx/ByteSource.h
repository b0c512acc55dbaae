#pragma once

#include <cstddef>

namespace xlsx {

// A stream of bytes read in chunks: an inflating zip entry, or a string in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills at most `capacity` bytes; returns 0 at the end. Throws xlsx::Error on failure.
    virtual size_t read(char* buffer, size_t capacity) = 0;
};

} // namespace xlsx
