// Byte rows to strokes.
#include "toolset/strokes.h"

#include <cstring>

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

}  // namespace

CRleStroke* BitsToStrokes(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out)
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
