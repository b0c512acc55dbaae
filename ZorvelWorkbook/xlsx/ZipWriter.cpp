/*
 * Builds the archive as one forward stream: each entry is a local header followed by its data, and
 * finish() ends it with the directory that points back at those headers. Both copy() and add() go
 * through begin(), which checks the limits, writes the local header and returns the record that
 * they append to records_ once the data is out. All output passes through put(), whose count in
 * written_ supplies the offsets, so the descriptor must stand where the archive starts. Call
 * finish() once, after the last entry.
 */
#include "xlsx/ZipWriter.h"

#include "xlsx/Error.h"
#include "xlsx/SystemText.h"

#include <cerrno>
#include <unistd.h>

namespace xlsx {
namespace {

constexpr uint64_t kClassicLimit = 0xFFFFFFFFu;

bool isAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

void ZipWriter::flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
        // A write may take only part of the bytes, so the loop resumes after those already
        // accepted.
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error("无法写入暂存文件：" + describeErrno(errno));
        }
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
}

void ZipWriter::put(const void* bytes, size_t size) {
    buffer_.append(static_cast<const char*>(bytes), size);
    // Counts bytes still in the buffer too, so written_ is the position in the archive, not in the
    // file so far.
    written_ += size;
    if (buffer_.size() >= (1u << 20))
        flush();
}

void ZipWriter::put16(uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    put(b, 2);
}

void ZipWriter::put32(uint32_t v) {
    // Low byte first whatever the host's byte order: 0x04034b50 goes out as 50 4b 03 04.
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    put(b, 4);
}

ZipWriter::Record ZipWriter::begin(const std::string& name, uint16_t method, uint32_t crc,
                                   uint64_t compressedSize, uint64_t size, std::time_t modified) {
    // Checked before any byte of the entry is written and before the casts to 32 bits below, which
    // would otherwise cut the values silently.
    if (compressedSize >= kClassicLimit || size >= kClassicLimit || written_ >= kClassicLimit ||
        records_.size() >= 0xFFFF)
        throw Error("工作簿过大，无法写入。");
    std::tm local{};
    if (modified <= 0 || localtime_r(&modified, &local) == nullptr || local.tm_year < 80) {
        // Zip dates start in 1980 and count days from 1, so an unusable time becomes midnight on 1
        // January 1980.
        local = std::tm{};
        local.tm_year = 80;
        local.tm_mday = 1;
    }
    Record record;
    record.name = name;
    record.method = method;
    // Seconds are kept in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079.
    record.time =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    record.date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                        local.tm_mday);
    record.crc = crc;
    record.compressedSize = static_cast<uint32_t>(compressedSize);
    record.size = static_cast<uint32_t>(size);
    record.offset = static_cast<uint32_t>(written_);

    put32(0x04034b50);
    put16(20);
    // Bit 11 marks the name as UTF-8; the directory entry must repeat the same flag.
    put16(isAscii(name) ? 0 : 0x0800);
    put16(method);
    put16(record.time);
    put16(record.date);
    put32(crc);
    put32(record.compressedSize);
    put32(record.size);
    put16(static_cast<uint16_t>(name.size()));
    put16(0);
    put(name.data(), name.size());
    return record;
}

void ZipWriter::copy(const ZipArchive& source, const ZipEntry& entry) {
    Record record = begin(entry.name, entry.method, entry.crc, entry.compressedSize, entry.size,
                          entry.modified);
    auto reader = source.stored(entry);
    char chunk[64u << 10];
    uint64_t copied = 0;
    for (;;) {
        const size_t got = reader->read(chunk, sizeof chunk);
        if (got == 0)
            break;
        copied += got;
        put(chunk, got);
    }
    // The header already promised this size, so after a mismatch the output is unusable and must
    // be dropped.
    if (copied != entry.compressedSize)
        throw Error("工作簿部件 " + entry.name + " 已损坏，无法复制。");
    records_.push_back(std::move(record));
}

void ZipWriter::add(const std::string& name, const DeflatedPart& part, std::time_t modified) {
    Record record = begin(name, 8, part.crc, part.data.size(), part.size, modified);
    put(part.data.data(), part.data.size());
    records_.push_back(std::move(record));
}

void ZipWriter::finish() {
    const uint64_t directoryStart = written_;
    for (const Record& r : records_) {
        put32(0x02014b50);
        put16((3 << 8) | 20); // made by a Unix system, format 2.0
        put16(20);
        put16(isAscii(r.name) ? 0 : 0x0800);
        put16(r.method);
        put16(r.time);
        put16(r.date);
        put32(r.crc);
        put32(r.compressedSize);
        put32(r.size);
        put16(static_cast<uint16_t>(r.name.size()));
        put16(0);
        put16(0);
        put16(0);
        put16(0);
        // The high half holds the Unix mode, a regular file with permissions 0644.
        put32(0100644u << 16);
        put32(r.offset);
        put(r.name.data(), r.name.size());
    }
    const uint64_t directorySize = written_ - directoryStart;
    // directoryStart and directorySize are both at most written_, so this one check covers both
    // casts below.
    if (written_ >= kClassicLimit)
        throw Error("工作簿过大，无法写入。");
    put32(0x06054b50);
    put16(0);
    put16(0);
    put16(static_cast<uint16_t>(records_.size()));
    put16(static_cast<uint16_t>(records_.size()));
    put32(static_cast<uint32_t>(directorySize));
    put32(static_cast<uint32_t>(directoryStart));
    put16(0);
    flush();
}

} // namespace xlsx
