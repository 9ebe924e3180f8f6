// The SSSE3 forms of the pixel kernels (byte shuffles of 4-byte pixels, field
// scaling of 16-bit pixels) and their assignment to the SSSE3 level. This file alone
// is built with the flags of its level (kernellevels.def); it uses nothing inline
// from another header but the intrinsics, so that no instruction of that set
// reaches code that other files share.
#include <immintrin.h>

#include <cstring>

#include "pixelkernels.h"

namespace Image {

namespace {

// Four pixels per 16-byte load; a 16-byte store reaches 4 bytes past the 12 it
// fills, so the loop leaves at least two pixels to the portable tail.
void Ssse3ShuffleBytes(const uint8_t* in, int32_t inBytes, int32_t blue, int32_t green, int32_t red,
                       int32_t count, uint8_t* out)
{
    int32_t i = 0;
    if (inBytes == 4) {
        uint8_t control[16];
        ShuffleControl(blue, green, red, control);
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control));
        for (; i + 6 <= count; i += 4) {
            __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(pixels, shuffle));
        }
    }
    PortableShuffleBytes(in + int64_t(inBytes) * i, inBytes, blue, green, red, count - i, out + 3 * i);
}

// Four pixels per 16-byte load and store: the output is as long as the input.
void Ssse3ShuffleBytesAlpha(const uint8_t* in, int32_t inBytes, const int32_t picks[4], int32_t count,
                            uint8_t* out)
{
    int32_t i = 0;
    if (inBytes == 4) {
        uint8_t control[16];
        ShuffleControlAlpha(picks, control);
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(control));
        for (; i + 4 <= count; i += 4) {
            __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_shuffle_epi8(pixels, shuffle));
        }
    }
    PortableShuffleBytesAlpha(in + int64_t(inBytes) * i, inBytes, picks, count - i, out + 4 * i);
}

// One field of eight pixels: shifted down, masked, times 255 plus half the
// maximum, divided by the maximum through the multiplier.
__attribute__((always_inline)) inline __m128i ScaleField(__m128i pixels, __m128i shift, __m128i max,
                                                         __m128i half, __m128i magic, __m128i post)
{
    const __m128i v = _mm_and_si128(_mm_srl_epi16(pixels, shift), max);
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(255)), half);
    return _mm_srl_epi16(_mm_mulhi_epu16(x, magic), post);
}

}  // namespace

int32_t Ssse3ScaleFields16(const CFieldScale16& scale, const uint8_t* in, int32_t count, uint8_t* out)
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

void AssignSsse3Kernels(CPixelKernels& kernels)
{
    kernels.shuffleBytes = Ssse3ShuffleBytes;
    kernels.shuffleBytesAlpha = Ssse3ShuffleBytesAlpha;
    kernels.scaleFields16 = Ssse3ScaleFields16;
}

}  // namespace Image
