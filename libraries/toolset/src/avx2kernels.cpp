// The AVX2 forms of the pixel kernels (byte shuffles of 4-byte pixels, field
// scaling of 16-bit pixels, nibble lookups of packed 4-bit indices, bits to
// strokes) and their assignment to the AVX2 level. This file alone is built with
// the flags of its level (kernellevels.def); it uses nothing inline from another
// header but the intrinsics, so that no instruction of those sets reaches code that
// other files share.
#include <immintrin.h>

#include <cstring>

#include "pixelkernels.h"

namespace Image {

namespace {

// Eight pixels per 32-byte load: each 128-bit lane shuffles its four pixels into
// its first 12 bytes, then the two lanes' 24 bytes are moved together. The 32-byte
// store reaches 8 bytes past them, so the loop leaves at least three pixels over.
int32_t ShuffleAvx2(const uint8_t* in, const uint8_t control[16], int32_t count, uint8_t* out)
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

void Avx2ShuffleBytes(const uint8_t* in, int32_t inBytes, int32_t blue, int32_t green, int32_t red,
                      int32_t count, uint8_t* out)
{
    int32_t i = 0;
    if (inBytes == 4) {
        uint8_t control[16];
        ShuffleControl(blue, green, red, control);
        i = ShuffleAvx2(in, control, count, out);
    }
    PortableShuffleBytes(in + int64_t(inBytes) * i, inBytes, blue, green, red, count - i, out + 3 * i);
}

// Eight pixels per 32-byte load and store; each half shuffled by the same control.
void Avx2ShuffleBytesAlpha(const uint8_t* in, int32_t inBytes, const int32_t picks[4], int32_t count,
                           uint8_t* out)
{
    int32_t i = 0;
    if (inBytes == 4) {
        uint8_t control[16];
        ShuffleControlAlpha(picks, control);
        const __m256i shuffle =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(control)));
        for (; i + 8 <= count; i += 8) {
            __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                                _mm256_shuffle_epi8(pixels, shuffle));
        }
    }
    PortableShuffleBytesAlpha(in + int64_t(inBytes) * i, inBytes, picks, count - i, out + 4 * i);
}

// Blue, green and red of sixteen pixels (16-bit lanes, values up to 255) stored as
// 48 bytes: each 128-bit half holds eight pixels and is packed and shuffled as in
// the SSSE3 loop.
__attribute__((always_inline)) inline void StoreSixteen(__m256i blue, __m256i green, __m256i red,
                                                        uint8_t* to)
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
__attribute__((always_inline)) inline __m256i ScaleField256(__m256i pixels, __m128i shift, __m256i max,
                                                            __m256i half, __m256i magic, __m128i post)
{
    const __m256i v = _mm256_and_si256(_mm256_srl_epi16(pixels, shift), max);
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(255)), half);
    return _mm256_srl_epi16(_mm256_mulhi_epu16(x, magic), post);
}

int32_t ScaleAvx2(const CFieldScale16& scale, const uint8_t* in, int32_t count, uint8_t* out)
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
    return i + Ssse3ScaleFields16(scale, in + 2 * i, count - i, out + 3 * i);
}

// The common layouts (5-5-5 and 5-6-5) with every constant known when compiling:
// immediate shifts, and no constant of the three fields kept on the stack for want
// of registers. Taken only when the scale worked out at run time is exactly theirs.
template <int Shift, int Max, int Magic, int Post>
__attribute__((always_inline)) inline __m256i ScaleFixedField(__m256i pixels)
{
    const __m256i v = _mm256_and_si256(_mm256_srli_epi16(pixels, Shift), _mm256_set1_epi16(Max));
    const __m256i x =
        _mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(255)), _mm256_set1_epi16(Max / 2));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(short(Magic))), Post);
}

template <int S0, int M0, int K0, int P0, int S1, int M1, int K1, int P1, int S2, int M2, int K2, int P2>
int32_t ScaleFixedAvx2(const uint8_t* in, int32_t count, uint8_t* out)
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

int32_t Avx2ScaleFields16(const CFieldScale16& scale, const uint8_t* in, int32_t count, uint8_t* out)
{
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
    return done + Ssse3ScaleFields16(scale, in + 2 * done, count - done, out + 3 * done);
}

// Where the bytes of 16 pixels' channels go in their 48 bytes of colours: byte j
// of block k is channel (16k + j) % 3 of pixel (16k + j) / 3; 0x80 stores nothing.
// Worked out when compiling: no code of this file runs before the processor has
// been asked for AVX2.
struct CPlaces {
    uint8_t at[3][3][16];  // [block][channel][byte]
    constexpr CPlaces() : at()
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

constexpr CPlaces places;

// The colours of 16 pixels in each lane of `indices`, the low lane's to `low` and
// the high lane's to `high`, 48 bytes each.
__attribute__((always_inline)) inline void StoreLanes(__m256i indices, const __m256i table[3],
                                                      const __m256i place[3][3], uint8_t* low,
                                                      uint8_t* high)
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

int32_t NibbleColorsAvx2(const uint8_t* bytes, int32_t count, const uint8_t (*channels)[16],
                         uint8_t* out)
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

void Avx2PackedColors(const uint8_t (*pairs)[8], const uint8_t (*channels)[16], const uint8_t* bytes,
                      int32_t pixels, uint8_t* out)
{
    const int32_t done = NibbleColorsAvx2(bytes, pixels / 2, channels, out);
    PortablePackedColors(pairs, channels, bytes + done, pixels - 2 * done, out + 6 * done);
}

// The same in two steps per 4096 pixels. First the changes of 32 stored bytes at a
// time: the bits of each byte reversed with two nibble lookups, so that pixel i of
// a 64-pixel word is bit i, then each word compared with itself moved on by one
// pixel, the first pixel against the last one of the word before. The words with
// a change are marked in a 64-bit mask, so that the second step visits only those
// and a row's blank stretches cost no branch. Per word, four columns are stored
// whether or not there are four changes; the output only moves on by the changes
// there are, so the extra ones are overwritten or lie past the end.
CRleStroke* BitsToStrokesAvx2(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out)
{
    static_assert(sizeof(CRleStroke) == 2 * sizeof(int16_t), "a stroke is two columns");
    int16_t* columns = reinterpret_cast<int16_t*>(out);
    // The closing stroke's two columns stay free, and the four-column stores
    // never reach past them.
    const int16_t* const room = columns + 2 * ((width + 1) / 2);
    const int32_t bytes = (width + 7) / 8;
    const __m256i flip = blackIsOne ? _mm256_setzero_si256() : _mm256_set1_epi8(-1);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // A nibble's bits reversed, as the high nibble of a byte and as the low one.
    const __m256i reversedHigh =
        _mm256_setr_epi8(0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0), 0x10,
                         char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0), 0x00,
                         char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0), 0x10,
                         char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0));
    const __m256i reversedLow =
        _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF,
                         0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
    alignas(32) uint64_t changes[64];
    alignas(32) uint8_t last[32];
    __m256i before = _mm256_setzero_si256();  // the previous 256 pixels; 1 is black
    for (int32_t chunk = 0; chunk < bytes; chunk += 512) {
        const int32_t chunkBytes = bytes - chunk < 512 ? bytes - chunk : 512;
        uint64_t marked = 0;
        for (int32_t k = 0; k < chunkBytes; k += 32) {
            __m256i v;
            if (chunkBytes - k >= 32) {
                v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + chunk + k));
            } else {
                // The row's last bytes: nothing past them is read.
                std::memset(last, 0, sizeof last);
                std::memcpy(last, bits + chunk + k, size_t(chunkBytes - k));
                v = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
            }
            v = _mm256_xor_si256(v, flip);
            __m256i words = _mm256_or_si256(
                _mm256_shuffle_epi8(reversedHigh, _mm256_and_si256(v, nibble)),
                _mm256_shuffle_epi8(reversedLow, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
            const int32_t first = 8 * (chunk + k);
            if (width - first < 256) {
                // Past the width nothing is black, so a stroke ends there at the latest.
                alignas(32) uint64_t inside[4];
                for (int32_t q = 0; q < 4; ++q) {
                    const int32_t valid = width - first - 64 * q;
                    inside[q] = valid >= 64 ? ~uint64_t(0) : valid <= 0 ? 0 : (uint64_t(1) << valid) - 1;
                }
                words =
                    _mm256_and_si256(words, _mm256_load_si256(reinterpret_cast<const __m256i*>(inside)));
            }
            // Each word's previous word: the words moved up by one, the first taking
            // the last of the 256 pixels before.
            const __m256i previous = _mm256_blend_epi32(_mm256_permute4x64_epi64(words, 0x90),
                                                        _mm256_permute4x64_epi64(before, 0xFF), 0x03);
            const __m256i change = _mm256_xor_si256(
                words, _mm256_or_si256(_mm256_slli_epi64(words, 1), _mm256_srli_epi64(previous, 63)));
            before = words;
            _mm256_store_si256(reinterpret_cast<__m256i*>(changes + k / 8), change);
            const __m256i none = _mm256_cmpeq_epi64(change, _mm256_setzero_si256());
            const uint32_t blank = uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(none)));
            marked |= uint64_t(~blank & 15u) << (k / 8);
        }
        while (marked) {
            const int32_t i = int32_t(_tzcnt_u64(marked));
            marked = _blsr_u64(marked);
            uint64_t c = changes[i];
            const int32_t base = 8 * chunk + 64 * i;
            const int32_t count = int32_t(_mm_popcnt_u64(c));
            if (count <= 4 && room - columns >= 4) {
                // tzcnt of no bits is 64: the unused columns get harmless values.
                columns[0] = int16_t(base + int32_t(_tzcnt_u64(c)));
                c = _blsr_u64(c);
                columns[1] = int16_t(base + int32_t(_tzcnt_u64(c)));
                c = _blsr_u64(c);
                columns[2] = int16_t(base + int32_t(_tzcnt_u64(c)));
                c = _blsr_u64(c);
                columns[3] = int16_t(base + int32_t(_tzcnt_u64(c)));
                columns += count;
                continue;
            }
            for (; c; c = _blsr_u64(c)) *columns++ = int16_t(base + int32_t(_tzcnt_u64(c)));
        }
    }
    // A width of whole 256-pixel blocks has no word past it to close a last stroke.
    if (width % 256 == 0 && _mm256_extract_epi64(before, 3) < 0) *columns++ = int16_t(width);
    out = reinterpret_cast<CRleStroke*>(columns);
    *out++ = CRleStroke{RleTerminatorStart, RleTerminatorEnd};
    return out;
}

}  // namespace

void AssignAvx2Kernels(CPixelKernels& kernels)
{
    kernels.packedColors = Avx2PackedColors;
    kernels.shuffleBytes = Avx2ShuffleBytes;
    kernels.shuffleBytesAlpha = Avx2ShuffleBytesAlpha;
    kernels.scaleFields16 = Avx2ScaleFields16;
    kernels.bitsToStrokes = BitsToStrokesAvx2;
}

}  // namespace Image
