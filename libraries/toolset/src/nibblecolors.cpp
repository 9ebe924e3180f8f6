// Sixteen-colour palettes looked up with byte shuffles: each channel of the palette
// fits one 16-byte table, so one shuffle looks up 32 pixels.
#include "nibblecolors.h"

#include "simdlevel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define BMP_NIBBLES_AVX2 1
#endif

namespace Image {

#ifdef BMP_NIBBLES_AVX2

namespace {

// Where the bytes of 16 pixels' channels go in their 48 bytes of colours: byte j
// of block k is channel (16k + j) % 3 of pixel (16k + j) / 3; 0x80 stores nothing.
struct CPlaces {
    uint8_t at[3][3][16];  // [block][channel][byte]
    CPlaces()
    {
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) {
                for (int j = 0; j < 16; ++j) {
                    const int p = 16 * k + j;
                    at[k][c][j] = uint8_t(p % 3 == c ? p / 3 : 0x80);
                }
            }
        }
    }
};

const CPlaces places;

// The colours of 16 pixels in each lane of `indices`, the low lane's to `low` and
// the high lane's to `high`, 48 bytes each.
__attribute__((target("avx2"), always_inline)) inline void StoreLanes(__m256i indices,
                                                                      const __m256i table[3],
                                                                      const __m256i place[3][3],
                                                                      uint8_t* low, uint8_t* high)
{
    const __m256i c0 = _mm256_shuffle_epi8(table[0], indices);
    const __m256i c1 = _mm256_shuffle_epi8(table[1], indices);
    const __m256i c2 = _mm256_shuffle_epi8(table[2], indices);
    for (int k = 0; k < 3; ++k) {
        const __m256i block = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(c0, place[k][0]), _mm256_shuffle_epi8(c1, place[k][1])),
            _mm256_shuffle_epi8(c2, place[k][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + 16 * k), _mm256_castsi256_si128(block));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high + 16 * k), _mm256_extracti128_si256(block, 1));
    }
}

__attribute__((target("avx2"))) int32_t NibbleColorsAvx2(const uint8_t* bytes, int32_t count,
                                                         const uint8_t (*channels)[16], uint8_t* out)
{
    __m256i table[3], place[3][3];
    for (int c = 0; c < 3; ++c) {
        table[c] =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[c])));
        for (int k = 0; k < 3; ++k) {
            place[k][c] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(places.at[k][c])));
        }
    }
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    int32_t done = 0;
    for (; done + 32 <= count; done += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + done));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        const __m256i low = _mm256_and_si256(v, nibble);
        // Pixels in order within each lane: the low lane holds pixels 0-15 and
        // 16-31, the high lane 32-47 and 48-63.
        uint8_t* to = out + 6 * done;
        StoreLanes(_mm256_unpacklo_epi8(high, low), table, place, to, to + 96);
        StoreLanes(_mm256_unpackhi_epi8(high, low), table, place, to + 48, to + 144);
    }
    return done;
}

}  // namespace

int32_t NibbleColors(const uint8_t* bytes, int32_t count, const uint8_t (*channels)[16], uint8_t* out)
{
    return SimdLevel() == SL_Avx2 ? NibbleColorsAvx2(bytes, count, channels, out) : 0;
}

#else

int32_t NibbleColors(const uint8_t*, int32_t, const uint8_t (*)[16], uint8_t*)
{
    return 0;
}

#endif

}  // namespace Image
