// Colour fields of 16-bit pixels scaled eight or sixteen at a time: AVX2 or SSSE3
// where the processor has them, chosen at run time.
#include "fieldscale.h"

#include "image/colormaskfield.h"
#include "simdlevel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BMP_FIELDS_X86 1
#endif

namespace Image {

bool PrepareFieldScale16(const uint32_t shift[3], const uint32_t max[3], CFieldScale16& scale)
{
    for (int f = 0; f < 3; ++f) {
        if (max[f] > 255 || shift[f] > 15) return false;
        scale.shift[f] = uint16_t(shift[f]);
        scale.max[f] = uint16_t(max[f]);
        scale.half[f] = uint16_t(max[f] / 2);
        bool found = max[f] == 0;
        scale.magic[f] = 0;
        scale.post[f] = 0;
        // The smallest shift whose rounded-up multiplier fits 16 bits and gives the
        // exact quotient for every field value: tried, not derived.
        for (uint32_t s = 0; !found && s < 16; ++s) {
            const uint64_t magic = ((uint64_t(1) << (16 + s)) + max[f] - 1) / max[f];
            if (magic > 0xFFFF) break;
            bool exact = true;
            for (uint32_t v = 0; v <= max[f] && exact; ++v) {
                const uint32_t x = v * 255 + max[f] / 2;
                exact = uint32_t((uint64_t(x) * magic) >> (16 + s)) ==
                        CColorMaskField::ScaleValue(v, max[f]);
            }
            if (exact) {
                scale.magic[f] = uint16_t(magic);
                scale.post[f] = uint16_t(s);
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

#ifdef BMP_FIELDS_X86

namespace {

// One field of eight pixels: shifted down, masked, times 255 plus half the
// maximum, divided by the maximum through the multiplier.
__attribute__((target("ssse3"), always_inline)) inline __m128i ScaleField(__m128i pixels, __m128i shift,
                                                                          __m128i max, __m128i half,
                                                                          __m128i magic, __m128i post)
{
    const __m128i v = _mm_and_si128(_mm_srl_epi16(pixels, shift), max);
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(255)), half);
    return _mm_srl_epi16(_mm_mulhi_epu16(x, magic), post);
}

__attribute__((target("ssse3"))) int32_t ScaleSsse3(const CFieldScale16& scale, const uint8_t* in,
                                                    int32_t count, uint8_t* out)
{
    __m128i field[3];
    const __m128i zero = _mm_setzero_si128();
    // Blue, green and red bytes of eight pixels interleaved: the first 16 output
    // bytes from blue-and-green (b0..b7 g0..g7) and red (r0..r7), then 8 more.
    const __m128i firstBg = _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m128i firstR = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i secondBg = _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i secondR = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i shift[3], max[3], half[3], magic[3], post[3];
    for (int f = 0; f < 3; ++f) {
        shift[f] = _mm_cvtsi32_si128(scale.shift[f]);
        max[f] = _mm_set1_epi16(short(scale.max[f]));
        half[f] = _mm_set1_epi16(short(scale.half[f]));
        magic[f] = _mm_set1_epi16(short(scale.magic[f]));
        post[f] = _mm_cvtsi32_si128(scale.post[f]);
    }
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        for (int f = 0; f < 3; ++f)
            field[f] = ScaleField(pixels, shift[f], max[f], half[f], magic[f], post[f]);
        const __m128i bg = _mm_packus_epi16(field[0], field[1]);
        const __m128i r = _mm_packus_epi16(field[2], zero);
        const __m128i first = _mm_or_si128(_mm_shuffle_epi8(bg, firstBg), _mm_shuffle_epi8(r, firstR));
        const __m128i second =
            _mm_or_si128(_mm_shuffle_epi8(bg, secondBg), _mm_shuffle_epi8(r, secondR));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * i + 16), second);
    }
    return i;
}

// Blue, green and red of sixteen pixels (16-bit lanes, values up to 255) stored as
// 48 bytes: each 128-bit half holds eight pixels and is packed and shuffled as in
// the SSSE3 loop.
__attribute__((target("avx2"), always_inline)) inline void StoreSixteen(__m256i blue, __m256i green,
                                                                        __m256i red, uint8_t* to)
{
    const __m256i firstBg = _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5, 0,
                                             8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m256i firstR = _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1,
                                            -1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m256i secondBg =
        _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13, -1, 6, 14, -1,
                         7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i secondR =
        _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, -1, -1, 6,
                         -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i bg = _mm256_packus_epi16(blue, green);
    const __m256i r = _mm256_packus_epi16(red, _mm256_setzero_si256());
    const __m256i first =
        _mm256_or_si256(_mm256_shuffle_epi8(bg, firstBg), _mm256_shuffle_epi8(r, firstR));
    const __m256i second =
        _mm256_or_si256(_mm256_shuffle_epi8(bg, secondBg), _mm256_shuffle_epi8(r, secondR));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_castsi256_si128(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 24), _mm256_extracti128_si256(first, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 40), _mm256_extracti128_si256(second, 1));
}

// The same sixteen pixels at a time.
__attribute__((target("avx2"), always_inline)) inline __m256i ScaleField256(__m256i pixels,
                                                                            __m128i shift, __m256i max,
                                                                            __m256i half, __m256i magic,
                                                                            __m128i post)
{
    const __m256i v = _mm256_and_si256(_mm256_srl_epi16(pixels, shift), max);
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(255)), half);
    return _mm256_srl_epi16(_mm256_mulhi_epu16(x, magic), post);
}

__attribute__((target("avx2"))) int32_t ScaleAvx2(const CFieldScale16& scale, const uint8_t* in,
                                                  int32_t count, uint8_t* out)
{
    __m128i shift[3], post[3];
    __m256i max[3], half[3], magic[3], field[3];
    for (int f = 0; f < 3; ++f) {
        shift[f] = _mm_cvtsi32_si128(scale.shift[f]);
        max[f] = _mm256_set1_epi16(short(scale.max[f]));
        half[f] = _mm256_set1_epi16(short(scale.half[f]));
        magic[f] = _mm256_set1_epi16(short(scale.magic[f]));
        post[f] = _mm_cvtsi32_si128(scale.post[f]);
    }
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
        for (int f = 0; f < 3; ++f)
            field[f] = ScaleField256(pixels, shift[f], max[f], half[f], magic[f], post[f]);
        StoreSixteen(field[0], field[1], field[2], out + 3 * i);
    }
    // Eight more, if they are there.
    return i + ScaleSsse3(scale, in + 2 * i, count - i, out + 3 * i);
}

// The common layouts (5-5-5 and 5-6-5) with every constant known when compiling:
// immediate shifts, and no constant of the three fields kept on the stack for want
// of registers. Taken only when the scale worked out at run time is exactly theirs.
template <int Shift, int Max, int Magic, int Post>
__attribute__((target("avx2"), always_inline)) inline __m256i ScaleFixedField(__m256i pixels)
{
    const __m256i v = _mm256_and_si256(_mm256_srli_epi16(pixels, Shift), _mm256_set1_epi16(Max));
    const __m256i x =
        _mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(255)), _mm256_set1_epi16(Max / 2));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(short(Magic))), Post);
}

template <int S0, int M0, int K0, int P0, int S1, int M1, int K1, int P1, int S2, int M2, int K2, int P2>
__attribute__((target("avx2"))) int32_t ScaleFixedAvx2(const uint8_t* in, int32_t count, uint8_t* out)
{
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
        StoreSixteen(ScaleFixedField<S0, M0, K0, P0>(pixels), ScaleFixedField<S1, M1, K1, P1>(pixels),
                     ScaleFixedField<S2, M2, K2, P2>(pixels), out + 3 * i);
    }
    return i;
}

bool SameScale(const CFieldScale16& a, const CFieldScale16& b)
{
    for (int f = 0; f < 3; ++f) {
        if (a.shift[f] != b.shift[f] || a.max[f] != b.max[f] || a.half[f] != b.half[f] ||
            a.magic[f] != b.magic[f] || a.post[f] != b.post[f]) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t ScaleFields16(const CFieldScale16& scale, const uint8_t* in, int32_t count, uint8_t* out)
{
    const TSimdLevel level = SimdLevel();
    if (level == SL_Avx2) {
        // Blue, green, red: what PrepareFieldScale16 works out for these masks.
        static const CFieldScale16 rgb555 = {
            {0, 5, 10}, {31, 31, 31}, {15, 15, 15}, {4229, 4229, 4229}, {1, 1, 1}};
        static const CFieldScale16 rgb565 = {
            {0, 5, 11}, {31, 63, 31}, {15, 31, 15}, {4229, 8323, 4229}, {1, 3, 1}};
        int32_t done = 0;
        if (SameScale(scale, rgb555)) {
            done = ScaleFixedAvx2<0, 31, 4229, 1, 5, 31, 4229, 1, 10, 31, 4229, 1>(in, count, out);
        } else if (SameScale(scale, rgb565)) {
            done = ScaleFixedAvx2<0, 31, 4229, 1, 5, 63, 8323, 3, 11, 31, 4229, 1>(in, count, out);
        } else {
            return ScaleAvx2(scale, in, count, out);
        }
        return done + ScaleSsse3(scale, in + 2 * done, count - done, out + 3 * done);
    }
    return level == SL_Ssse3 ? ScaleSsse3(scale, in, count, out) : 0;
}

#else

int32_t ScaleFields16(const CFieldScale16&, const uint8_t*, int32_t, uint8_t*)
{
    return 0;
}

#endif

}  // namespace Image
