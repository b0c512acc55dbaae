#include "xlsx/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

std::vector<unsigned char> randomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

uint32_t zlibCrc(uint32_t crc, const unsigned char* data, size_t size) {
    return static_cast<uint32_t>(crc32_z(crc, data, size));
}

// zlib is the reference: every length around the folding's steps (64-byte blocks, 16-byte
// lanes, the bytes left over), from every alignment, and continued from a running value.
TEST(WorkbookCrc32, AgreesWithZlibForEveryLengthAndAlignment) {
    const std::vector<unsigned char> bytes = randomBytes(1200, 7);
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t size = 0; size + offset <= 1100; ++size) {
            const unsigned char* data = bytes.data() + offset;
            ASSERT_EQ(xlsx::crc32(0, data, size), zlibCrc(0, data, size))
                << "offset " << offset << ", size " << size;
            ASSERT_EQ(xlsx::crc32(0x12345678, data, size), zlibCrc(0x12345678, data, size))
                << "continued, offset " << offset << ", size " << size;
        }
    }
}

TEST(WorkbookCrc32, AgreesWithZlibOverALargeBufferInAnyPieces) {
    const std::vector<unsigned char> bytes = randomBytes(3u << 20, 11);
    const uint32_t whole = zlibCrc(0, bytes.data(), bytes.size());
    EXPECT_EQ(xlsx::crc32(0, bytes.data(), bytes.size()), whole);
    std::mt19937 random(3);
    for (size_t most : {size_t{17}, size_t{100}, size_t{4096}, size_t{300000}}) {
        uint32_t crc = 0;
        for (size_t at = 0; at < bytes.size();) {
            const size_t piece = std::min(bytes.size() - at, random() % most + 1);
            crc = xlsx::crc32(crc, bytes.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(crc, whole) << "pieces of at most " << most;
    }
    // Bytes that are all zero or all one are where a wrong constant shows least by chance.
    for (unsigned char fill : {0x00, 0xFF}) {
        const std::vector<unsigned char> same(100000, fill);
        EXPECT_EQ(xlsx::crc32(0, same.data(), same.size()), zlibCrc(0, same.data(), same.size()));
    }
}

} // namespace
