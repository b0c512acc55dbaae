#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct z_stream_s;

namespace xlsx {

// A part's new content, already deflated, with what the zip directory records about it.
struct DeflatedPart {
    std::string data;
    uint32_t crc = 0;
    uint64_t size = 0;
};

// Deflates a part as it is produced, so that a rewritten worksheet is held compressed.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void write(std::string_view bytes);
    DeflatedPart finish();

    static DeflatedPart deflate(std::string_view bytes);

private:
    void pump(int flush);
    z_stream_s* stream_;
    DeflatedPart part_;
    bool finished_ = false;
};

} // namespace xlsx
