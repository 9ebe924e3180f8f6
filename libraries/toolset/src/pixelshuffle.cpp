// Byte shuffles of stored pixels into colours: a portable loop, and SSSE3 and AVX2
// forms for four-byte pixels picked by what the processor offers.
#include "pixelshuffle.h"

#include <cstring>

#include "simdlevel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BMP_SHUFFLE_X86 1
#endif

namespace Image {

namespace {

void ShufflePortable(const uint8_t* in, int32_t inBytes, int32_t blue, int32_t green, int32_t red,
                     int32_t count, uint8_t* out)
{
    if (count <= 0) return;  // the copy below always stores the last colour
    if (inBytes == 4 && blue == 0 && green == 1 && red == 2) {
        // Stored in the colour's own order: four-byte copies three bytes apart, each
        // overlapping the next colour by the byte that the next copy overwrites.
        int32_t i = 0;
        for (; i + 1 < count; ++i) std::memcpy(out + 3 * i, in + 4 * i, 4);
        std::memcpy(out + 3 * i, in + 4 * i, 3);
        return;
    }
    for (int32_t i = 0; i < count; ++i, in += inBytes, out += 3) {
        out[0] = in[blue];
        out[1] = in[green];
        out[2] = in[red];
    }
}

#ifdef BMP_SHUFFLE_X86

// The shuffle control of four pixels: 12 colour bytes, then 4 unused.
void ControlBytes(int32_t blue, int32_t green, int32_t red, uint8_t control[16])
{
    const int32_t pick[3] = {blue, green, red};
    for (int32_t j = 0; j < 12; ++j) control[j] = uint8_t(4 * (j / 3) + pick[j % 3]);
    for (int32_t j = 12; j < 16; ++j) control[j] = 0x80;
}

// Four pixels per 16-byte load; a 16-byte store reaches 4 bytes past the 12 it
// fills, so the loop leaves at least two pixels to the portable tail.
__attribute__((target("ssse3"))) int32_t ShuffleSsse3(const uint8_t* in, const uint8_t control[16],
                                                      int32_t count, uint8_t* out)
{
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control));
    int32_t i = 0;
    for (; i + 6 <= count; i += 4) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(pixels, shuffle));
    }
    return i;
}

// Eight pixels per 32-byte load: each 128-bit lane shuffles its four pixels into
// its first 12 bytes, then the two lanes' 24 bytes are moved together. The 32-byte
// store reaches 8 bytes past them, so the loop leaves at least three pixels over.
__attribute__((target("avx2"))) int32_t ShuffleAvx2(const uint8_t* in, const uint8_t control[16],
                                                    int32_t count, uint8_t* out)
{
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control));
    const __m256i shuffle = _mm256_broadcastsi128_si256(half);
    const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    int32_t i = 0;
    for (; i + 11 <= count; i += 8) {
        __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
        __m256i colors = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, shuffle), together);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * i), colors);
    }
    return i;
}

#endif

}  // namespace

void ShuffleBytes(const uint8_t* in, int32_t inBytes, int32_t blue, int32_t green, int32_t red,
                  int32_t count, uint8_t* out)
{
#ifdef BMP_SHUFFLE_X86
    const TSimdLevel level = SimdLevel();
    if (inBytes == 4 && level != SL_Portable) {
        uint8_t control[16];
        ControlBytes(blue, green, red, control);
        const int32_t done = level == SL_Avx2 ? ShuffleAvx2(in, control, count, out)
                                              : ShuffleSsse3(in, control, count, out);
        in += 4 * done;
        out += 3 * done;
        count -= done;
    }
#endif
    ShufflePortable(in, inBytes, blue, green, red, count, out);
}

}  // namespace Image
