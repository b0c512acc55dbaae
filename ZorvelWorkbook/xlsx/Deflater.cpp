/*
 * Compresses bytes into raw deflate data for a zip entry while keeping the CRC and size of the
 * input. write() may be called repeatedly and must come before finish(), which ends the stream and
 * hands the part over; both push their input through pump(), which gathers the output in part_.
 */
#include "xlsx/Deflater.h"

#include "xlsx/Error.h"

#include <zlib.h>

#include <algorithm>

namespace xlsx {

Deflater::Deflater() : stream_(new z_stream{}) {
    // Raw deflate (negative window bits): the zip container carries its own header and CRC.
    if (deflateInit2(stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        // The destructor does not run when a constructor throws, so the stream is freed here.
        delete stream_;
        throw Error("无法压缩工作簿部件。");
    }
    part_.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
}

Deflater::~Deflater() {
    deflateEnd(stream_);
    delete stream_;
}

void Deflater::pump(int flush) {
    unsigned char out[64u << 10];
    for (;;) {
        stream_->next_out = out;
        stream_->avail_out = sizeof out;
        const int status = ::deflate(stream_, flush);
        if (status == Z_STREAM_ERROR)
            throw Error("无法压缩工作簿部件。");
        part_.data.append(reinterpret_cast<const char*>(out), sizeof out - stream_->avail_out);
        // A full buffer may mean more output is pending, so without Z_FINISH the loop ends at the
        // first call that leaves room; by then the input is consumed.
        if (flush == Z_FINISH ? status == Z_STREAM_END : stream_->avail_out != 0)
            break;
    }
}

void Deflater::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // avail_in is a 32-bit count, so 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const uInt piece = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
        part_.crc = static_cast<uint32_t>(
            crc32(part_.crc, reinterpret_cast<const Bytef*>(bytes.data()), piece));
        part_.size += piece;
        stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream_->avail_in = piece;
        pump(Z_NO_FLUSH);
        bytes.remove_prefix(piece);
    }
}

DeflatedPart Deflater::finish() {
    if (!finished_) {
        stream_->next_in = nullptr;
        stream_->avail_in = 0;
        pump(Z_FINISH);
        finished_ = true;
    }
    return std::move(part_);
}

DeflatedPart Deflater::deflate(std::string_view bytes) {
    Deflater deflater;
    deflater.write(bytes);
    return deflater.finish();
}

} // namespace xlsx
