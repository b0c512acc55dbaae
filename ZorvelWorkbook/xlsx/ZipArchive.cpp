/*
 * Opens a zip package from a file descriptor, checks its whole directory before handing anything
 * out, and then serves entries as byte streams. Both kinds of stream start from the entry's stored
 * bytes: one passes them on untouched, the other inflates or copies them while counting the output
 * and keeping a checksum. The directory checks in open() carry the later steps, since the readers
 * take the method and the declared size from the ZipEntry built there. Streams read through the
 * open archive, so they are usable only while their ZipArchive lives.
 */
#include "xlsx/ZipArchive.h"

#include "xlsx/CaseFold.h"
#include "xlsx/Crc32.h"
#include "xlsx/Error.h"

#include <zip.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <unordered_set>

namespace xlsx {
namespace {

// Used only to word messages; the division rounds down, so a limit of 1.5 MiB is reported as 1 MB.
constexpr uint64_t kMebibyte = 1u << 20;

std::string openMessage(int code) {
    switch (code) {
    case ZIP_ER_NOZIP:
        return "文件不是 xlsx 压缩包。";
    case ZIP_ER_INCONS:
        return "压缩包结构不一致。";
    case ZIP_ER_MEMORY:
        return "内存不足。";
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        return "读取文件时出错。";
    case ZIP_ER_MULTIDISK:
        return "不支持分卷压缩包。";
    default: {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The text is copied into a string because zip_error_fini may free the storage it points
        // to.
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return "压缩包无法读取（" + text + "）。";
    }
    }
}

// An entry's stored bytes as they are, for copying.
class StoredReader : public ByteSource {
public:
    // Takes over `file` and closes it on destruction. The name is copied so that error messages do
    // not depend on the ZipEntry staying alive.
    explicit StoredReader(zip_file* file, const ZipEntry& entry) : file_(file), name_(entry.name) {}
    ~StoredReader() override { zip_fclose(file_); }

    size_t read(char* buffer, size_t capacity) override {
        const zip_int64_t got = zip_fread(file_, buffer, capacity);
        if (got < 0)
            throw Error("工作簿部件 " + name_ + " 已损坏，无法解压。");
        return static_cast<size_t>(got);
    }

private:
    zip_file* file_;
    std::string name_;
};

// Inflates an entry's stored bytes with zlib straight into the caller's buffer, counting what
// comes out against the declared size and keeping its CRC-32 as it goes (libzip's own reader
// would add a copy of every byte). The checksum runs far faster than inflating (Crc32.h), so
// it costs little even on reads that stop early and never use it.
class EntryReader : public ByteSource {
public:
    EntryReader(zip_file* file, const ZipEntry& entry)
        : file_(file), name_(entry.name), limit_(entry.size), crc_(entry.crc),
          deflated_(entry.method == ZIP_CM_DEFLATE) {
        // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
        if (deflated_ && inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
            // The destructor does not run when a constructor throws, so the file has to be closed
            // here.
            zip_fclose(file_);
            throw Error("内存不足。");
        }
        input_.reset(new unsigned char[kInput]);
    }
    ~EntryReader() override {
        if (deflated_)
            inflateEnd(&stream_);
        zip_fclose(file_);
    }

    size_t read(char* buffer, size_t capacity) override {
        size_t got = 0;
        // One step can take in input without yielding output, for instance while zlib reads a
        // block header. Returning 0 then would look like the end of the entry, so the loop goes on
        // until there are bytes or the end is reached.
        while (got == 0 && !ended_)
            got = deflated_ ? inflateSome(buffer, capacity) : copySome(buffer, capacity);
        return got;
    }

private:
    static constexpr size_t kInput = 64u << 10;

    [[noreturn]] void corrupt() const {
        throw Error("工作簿部件 " + name_ + " 已损坏，无法解压。");
    }

    // Takes in the next stored bytes; false at their end.
    bool refill() {
        // Called only once zlib has used up the previous input, because it overwrites the same
        // buffer.
        const zip_int64_t got = zip_fread(file_, input_.get(), kInput);
        if (got < 0)
            corrupt();
        stream_.next_in = input_.get();
        stream_.avail_in = static_cast<uInt>(got);
        return got > 0;
    }

    // Both paths pass their output through here before returning it, so bytes beyond the declared
    // size end in an exception instead of reaching the caller.
    void count(const char* bytes, size_t size) {
        total_ += size;
        if (total_ > limit_)
            throw Error("工作簿部件 " + name_ + " 解压后的大小与压缩包记录不符。");
        runningCrc_ = crc32(runningCrc_, reinterpret_cast<const unsigned char*>(bytes), size);
    }

    // Catches the opposite case from count(): an entry that ends short of its declared size, or
    // has the right size but wrong content. Setting ended_ makes later reads return 0 without
    // touching the stream.
    void finish() {
        ended_ = true;
        if (total_ != limit_ || runningCrc_ != crc_)
            corrupt();
    }

    size_t inflateSome(char* buffer, size_t capacity) {
        if (stream_.avail_in == 0 && !refill())
            corrupt(); // the stored bytes end inside the deflate stream
        // Never let zlib produce much more than the declared size allows, so that a lying entry
        // is caught after one chunk at most.
        const size_t room = std::min<uint64_t>(capacity, limit_ - total_ + kInput);
        stream_.next_out = reinterpret_cast<Bytef*>(buffer);
        // avail_out is only 32 bits wide; clamping keeps a larger capacity from being cut to its
        // low bits.
        stream_.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT32_MAX));
        const int status = inflate(&stream_, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that this call made no progress, so it is not treated as damage
        // and read() tries again.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            corrupt();
        const size_t produced =
            static_cast<size_t>(reinterpret_cast<char*>(stream_.next_out) - buffer);
        // Counting comes before finish(), which compares totals that must include these last
        // bytes.
        count(buffer, produced);
        if (status == Z_STREAM_END)
            finish();
        return produced;
    }

    size_t copySome(char* buffer, size_t capacity) {
        // count() keeps total_ from passing limit_, so the subtraction cannot wrap. The extra
        // kInput matters at the declared end: with limit_ and total_ both 10, a room of 0 would
        // make surplus bytes look like a normal end, whereas now they are read and count() refuses
        // them.
        const size_t room = std::min<uint64_t>(capacity, limit_ - total_ + kInput);
        const zip_int64_t got = zip_fread(file_, buffer, room);
        if (got < 0)
            corrupt();
        // Stored data has no end marker of its own, so an empty read is what triggers the final
        // check.
        if (got == 0) {
            finish();
            return 0;
        }
        count(buffer, static_cast<size_t>(got));
        return static_cast<size_t>(got);
    }

    zip_file* file_;
    std::string name_;
    uint64_t limit_;
    uint32_t crc_;
    bool deflated_;
    bool ended_ = false;
    z_stream stream_{};
    std::unique_ptr<unsigned char[]> input_;
    uint64_t total_ = 0;
    uint32_t runningCrc_ = 0;
};

} // namespace

std::unique_ptr<ZipArchive> ZipArchive::open(int fd, uint64_t budget) {
    int code = 0;
    zip* archive = zip_fdopen(fd, 0, &code);
    // zip_fdopen takes over the descriptor only on success; after a failure it is still ours to
    // close.
    if (archive == nullptr) {
        ::close(fd);
        throw Error(openMessage(code));
    }
    // Owned from here on, so each throw in the loop below also discards the archive.
    std::unique_ptr<ZipArchive> result(new ZipArchive(archive));
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::unordered_set<std::string> seen;
    uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw Error("压缩包目录已损坏。");
        ZipEntry entry;
        entry.name = st.name != nullptr ? st.name : "";
        entry.index = static_cast<uint64_t>(i);
        entry.size = st.size;
        entry.compressedSize = st.comp_size;
        entry.crc = st.crc;
        entry.method = static_cast<uint16_t>(st.comp_method);
        entry.modified = st.mtime;
        if (st.encryption_method != ZIP_EM_NONE)
            throw Error("工作簿已加密，无法读取。");
        // With other methods refused here, EntryReader can treat whatever is not deflated as
        // stored.
        if (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE)
            throw Error("压缩包使用了不支持的压缩方式。");
        // Keyed by the lower-case name to match find(): "xl/A.xml" and "XL/a.xml" would otherwise
        // both be listed, and find() could only ever return the first.
        if (!seen.insert(asciiLower(entry.name)).second)
            throw Error("压缩包中有重名的部件 " + entry.name + "。");
        declared += entry.size;
        if (declared > budget)
            throw Error("工作簿解压后超过 " + std::to_string(budget / kMebibyte) + " MB。");
        result->entries_.push_back(std::move(entry));
    }
    return result;
}

ZipArchive::~ZipArchive() {
    // Closes the archive without writing anything back to the file.
    zip_discard(archive_);
}

// The pointer refers into entries_, which is not changed after open(), so it stays valid as long
// as the archive does. An absent name gives nullptr.
const ZipEntry* ZipArchive::find(std::string_view name) const {
    for (const ZipEntry& entry : entries_)
        if (asciiEqualsIgnoringCase(entry.name, name))
            return &entry;
    return nullptr;
}

std::unique_ptr<ByteSource> ZipArchive::inflate(const ZipEntry& entry) const {
    // Asks libzip for the raw bytes, leaving the inflating and checking to EntryReader. Only the
    // index is used for the lookup, so the entry must come from this same archive.
    zip_file* file = zip_fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
    if (file == nullptr)
        throw Error("工作簿部件 " + entry.name + " 无法读取。");
    return std::make_unique<EntryReader>(file, entry);
}

std::unique_ptr<ByteSource> ZipArchive::stored(const ZipEntry& entry) const {
    zip_file* file = zip_fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
    if (file == nullptr)
        throw Error("工作簿部件 " + entry.name + " 无法读取。");
    return std::make_unique<StoredReader>(file, entry);
}

std::string ZipArchive::readAll(const ZipEntry& entry, uint64_t limit) const {
    // Tested on the declared size before any memory is set aside for the entry.
    if (entry.size > limit)
        throw Error("工作簿部件 " + entry.name + " 超过 " + std::to_string(limit / kMebibyte) +
                    " MB。");
    std::string out;
    out.resize(static_cast<size_t>(entry.size));
    auto reader = inflate(entry);
    size_t filled = 0;
    char chunk[64u << 10];
    for (;;) {
        // Reads until 0 comes back, not merely until `out` is full, because the size and checksum
        // are compared only when the reader reaches its end.
        const size_t got = reader->read(chunk, sizeof chunk);
        if (got == 0)
            break;
        // The reader already refuses more than the declared size.
        std::copy(chunk, chunk + got, out.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += got;
    }
    out.resize(filled);
    return out;
}

} // namespace xlsx
