#pragma once

#include "xlsx/Deflater.h"
#include "xlsx/ZipArchive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xlsx {

// Writes a zip archive to an open file descriptor: entries copied from another archive with
// their stored bytes untouched, and new entries already deflated. No data descriptors and no
// zip64: a workbook is far below the 4 GB the classic format allows, which is checked.
class ZipWriter {
public:
    explicit ZipWriter(int fd) : fd_(fd) {}

    void copy(const ZipArchive& source, const ZipEntry& entry);
    void add(const std::string& name, const DeflatedPart& part, std::time_t modified);
    // Writes the central directory and flushes what is buffered.
    void finish();

private:
    struct Record {
        std::string name;
        uint16_t method;
        uint16_t time;
        uint16_t date;
        uint32_t crc;
        uint32_t compressedSize;
        uint32_t size;
        uint32_t offset;
    };
    Record begin(const std::string& name, uint16_t method, uint32_t crc, uint64_t compressedSize,
                 uint64_t size, std::time_t modified);
    void put(const void* bytes, size_t size);
    void put16(uint16_t value);
    void put32(uint32_t value);
    void flush();

    int fd_;
    std::string buffer_;
    uint64_t written_ = 0;
    std::vector<Record> records_;
};

} // namespace xlsx
