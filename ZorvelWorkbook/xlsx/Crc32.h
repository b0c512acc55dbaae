#pragma once

#include <cstddef>
#include <cstdint>

namespace xlsx {

// The zip format's CRC-32 (zlib's crc32), continued from `crc` over `size` more bytes; start
// with 0. Every byte a read inflates passes through it, so on x86-64 processors with carry-less
// multiplication it folds 64 bytes a step with PCLMULQDQ: zlib 1.2.13's table-driven crc32 runs
// at 3.4 GB/s here, 28 ms on the 92 MB sheet of the read benchmark, a fifth of inflating it;
// folding runs at 8.7 GB/s, 11 ms. Elsewhere it is zlib's crc32. The tests hold it to zlib's.
uint32_t crc32(uint32_t crc, const unsigned char* data, size_t size);

} // namespace xlsx
