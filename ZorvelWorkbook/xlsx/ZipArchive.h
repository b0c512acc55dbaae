#pragma once

#include "xlsx/ByteSource.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

namespace xlsx {

struct ZipEntry {
    std::string name;
    uint64_t index = 0;
    uint64_t size = 0; // as the central directory declares it
    uint64_t compressedSize = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    std::time_t modified = 0;
};

// A zip archive opened for reading through libzip. Opening refuses what a workbook never holds
// (encryption, compression methods other than stored and deflated, two entries whose names
// differ only in letter case) and packages whose declared uncompressed size passes the budget.
// libzip trusts the declared sizes, so entries are inflated here from their stored bytes and every
// reader counts what it really inflates, stopping at the declared size: with the declared sum
// inside the budget, no read can inflate more than the budget. Nothing is ever extracted to disk.
class ZipArchive {
public:
    // Takes ownership of `fd`, a regular file opened for reading.
    static std::unique_ptr<ZipArchive> open(int fd, uint64_t uncompressedBudget);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<ZipEntry>& entries() const { return entries_; }
    // Part names compare without regard to ASCII letter case, as the packaging rules say.
    const ZipEntry* find(std::string_view name) const;

    // The entry's uncompressed bytes, counted against its declared size. Reading to the end also
    // checks the size and the CRC-32 the directory records, and a mismatch fails the read there.
    // A reader that stops before the end has not seen every byte, so nothing can be checked.
    std::unique_ptr<ByteSource> inflate(const ZipEntry& entry) const;
    // The entry's stored (compressed) bytes, for copying it unchanged into another archive.
    std::unique_ptr<ByteSource> stored(const ZipEntry& entry) const;
    // The whole entry in memory; refuses entries declared larger than `limit`.
    std::string readAll(const ZipEntry& entry, uint64_t limit) const;

private:
    explicit ZipArchive(zip* archive) : archive_(archive) {}
    zip* archive_;
    std::vector<ZipEntry> entries_;
};

} // namespace xlsx
