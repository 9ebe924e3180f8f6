// Byte rows and bit rows to strokes; bits go through an AVX2 form where the
// processor has it.
#include "toolset/strokes.h"

#include <cstring>

#include "simdlevel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define BMP_STROKES_AVX2 1
#endif

namespace Image {

CRleStroke* BytesToStrokes(const uint8_t* bytes, int32_t width, CRleStroke* out)
{
    int32_t k = 0;
    while (k < width) {
        const void* zero = std::memchr(bytes + k, 0, size_t(width - k));
        if (!zero) break;
        k = int32_t(static_cast<const uint8_t*>(zero) - bytes);
        const int32_t start = k;
        while (k < width && bytes[k] == 0) ++k;
        *out++ = CRleStroke{int16_t(start), int16_t(k)};
    }
    *out++ = CRleStroke{RleTerminatorStart, RleTerminatorEnd};
    return out;
}

namespace {

// Eight bytes as one number, the first byte lowest.
inline uint64_t LittleEndian64(const uint8_t* p)
{
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}

// The bits of each byte reversed: of a word read little-endian, pixel i becomes bit
// i, so the lowest change is the leftmost.
inline uint64_t PixelOrder64(uint64_t w)
{
    w = (w >> 1 & 0x5555555555555555ull) | (w & 0x5555555555555555ull) << 1;
    w = (w >> 2 & 0x3333333333333333ull) | (w & 0x3333333333333333ull) << 2;
    return (w >> 4 & 0x0F0F0F0F0F0F0F0Full) | (w & 0x0F0F0F0F0F0F0F0Full) << 4;
}

CRleStroke* BitsToStrokesPortable(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out)
{
    // The strokes of a row are the columns where the colour changes, in order:
    // start, end, start, end. Each word of 64 pixels gives its changes as the bits
    // that differ from the pixel before them; they are taken lowest first (count
    // trailing zeros, clear the lowest bit), which keeps the chain from one change
    // to the next to a single instruction, and written as the next columns.
    static_assert(sizeof(CRleStroke) == 2 * sizeof(int16_t), "a stroke is two columns");
    uint8_t* columns = reinterpret_cast<uint8_t*>(out);
    const int32_t bytes = (width + 7) / 8;
    uint64_t before = 0;  // the pixel before the word, in bit 0: 1 when black
    for (int32_t base = 0; base < width; base += 64) {
        // Stored words all of the colour before them hold no change: blank rows
        // and margins are passed over four words at a time.
        const uint64_t same = (before != 0) == blackIsOne ? ~uint64_t(0) : 0;
        while (width - base >= 256 && LittleEndian64(bits + base / 8) == same &&
               LittleEndian64(bits + base / 8 + 8) == same &&
               LittleEndian64(bits + base / 8 + 16) == same &&
               LittleEndian64(bits + base / 8 + 24) == same) {
            base += 256;
        }
        if (base >= width) break;
        const int32_t at = base / 8;
        uint64_t word = 0;
        if (bytes - at >= 8) {
            word = LittleEndian64(bits + at);
        } else {
            for (int32_t i = 0; i < bytes - at; ++i) word |= uint64_t(bits[at + i]) << (8 * i);
        }
        word = PixelOrder64(word);
        if (!blackIsOne) word = ~word;  // from here on a 1 is black
        const int32_t valid = width - base < 64 ? width - base : 64;
        // Past the width nothing is black, so a stroke ends there at the latest.
        if (valid < 64) word &= (uint64_t(1) << valid) - 1;
        uint64_t changes = word ^ (word << 1 | before);
        before = word >> 63;
        while (changes) {
            const int16_t column = int16_t(base + __builtin_ctzll(changes));
            std::memcpy(columns, &column, sizeof column);
            columns += sizeof column;
            changes &= changes - 1;
        }
    }
    // Black up to the last pixel of a width that fills its last word.
    if (before) {
        const int16_t column = int16_t(width);
        std::memcpy(columns, &column, sizeof column);
        columns += sizeof column;
    }
    out = reinterpret_cast<CRleStroke*>(columns);
    *out++ = CRleStroke{RleTerminatorStart, RleTerminatorEnd};
    return out;
}

#ifdef BMP_STROKES_AVX2

// The same in two steps per 4096 pixels. First the changes of 32 stored bytes at a
// time: the bits of each byte reversed with two nibble lookups, so that pixel i of
// a 64-pixel word is bit i, then each word compared with itself moved on by one
// pixel, the first pixel against the last one of the word before. The words with
// a change are marked in a 64-bit mask, so that the second step visits only those
// and a row's blank stretches cost no branch. Per word, four columns are stored
// whether or not there are four changes; the output only moves on by the changes
// there are, so the extra ones are overwritten or lie past the end.
__attribute__((target("avx2,bmi,popcnt"))) CRleStroke* BitsToStrokesAvx2(const uint8_t* bits,
                                                                         int32_t width, bool blackIsOne,
                                                                         CRleStroke* out)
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

#endif

}  // namespace

CRleStroke* BitsToStrokes(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out)
{
#ifdef BMP_STROKES_AVX2
    if (SimdLevel() == SL_Avx2) return BitsToStrokesAvx2(bits, width, blackIsOne, out);
#endif
    return BitsToStrokesPortable(bits, width, blackIsOne, out);
}

void EndStrokeRow(IRLEImageWriter* writer, int32_t row, CRleStroke* end)
{
    try {
        writer->SetRowEnd(row, end);
    } catch (...) {
        writer->EndRow(row);
        throw;
    }
    writer->EndRow(row);
}

}  // namespace Image
