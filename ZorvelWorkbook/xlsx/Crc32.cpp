#include "xlsx/Crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace xlsx {
namespace {

#if defined(__x86_64__)

__m128i load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One 128-bit lane folded ahead by the distance `constants` stand for, onto the lane there.
__attribute__((target("pclmul,sse4.1"))) inline __m128i ahead(__m128i lane, __m128i constants,
                                                              __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Carry-less folding of the reflected polynomial 0xEDB88320 (Intel, "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ", 2009). `crc` is the register itself (zlib's value
// inverted); `size` is at least 64 and a multiple of 16. Four 128-bit lanes are folded 512 bits
// ahead at a time, then into one lane, which is reduced to 64 and, by Barrett reduction, to 32
// bits.
__attribute__((target("pclmul,sse4.1"))) uint32_t fold(uint32_t crc, const unsigned char* data,
                                                       size_t size) {
    // x^(512+32) and x^(512-32) mod P; the same for 128 bits; x^64 mod P; the Barrett pair: the
    // quotient x^64 / P and P itself, each as 33 bits.
    const __m128i fold512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i fold128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x1 = ahead(x1, fold512, load(data));
        x2 = ahead(x2, fold512, load(data + 16));
        x3 = ahead(x3, fold512, load(data + 32));
        x4 = ahead(x4, fold512, load(data + 48));
    }
    x1 = ahead(x1, fold128, x2);
    x1 = ahead(x1, fold128, x3);
    x1 = ahead(x1, fold128, x4);
    for (; size >= 16; data += 16, size -= 16)
        x1 = ahead(x1, fold128, load(data));

    // 128 bits to 64.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold128, 0x10));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00),
                      _mm_srli_si128(x, 4));
    // 64 bits to 32.
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, q), 1));
}

bool canFold() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#endif

} // namespace

uint32_t crc32(uint32_t crc, const unsigned char* data, size_t size) {
#if defined(__x86_64__)
    static const bool folding = canFold();
    if (folding && size >= 64) {
        const size_t folded = size & ~size_t{15};
        crc = ~fold(~crc, data, folded);
        data += folded;
        size -= folded;
    }
#endif
    return size == 0 ? crc : static_cast<uint32_t>(crc32_z(crc, data, size));
}

} // namespace xlsx
