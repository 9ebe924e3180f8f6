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

// Eight bytes as one number, the first byte highest: pixel i of the word is bit
// 63 - i.
uint64_t BigEndian64(const uint8_t* p)
{
    return uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
           uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
}

}  // namespace

CRleStroke* BitsToStrokes(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out)
{
    // The strokes of a row are the columns where the colour changes, in order:
    // start, end, start, end. Each word of 64 pixels gives its changes as the bits
    // that differ from the pixel before them, and each change is written as the
    // next column, with no branch that depends on the pixels but the loop's own.
    static_assert(sizeof(CRleStroke) == 2 * sizeof(int16_t), "a stroke is two columns");
    uint8_t* columns = reinterpret_cast<uint8_t*>(out);
    const int32_t bytes = (width + 7) / 8;
    uint64_t before = 0;  // the pixel before the word, in bit 63: 1 when black
    for (int32_t base = 0; base < width; base += 64) {
        const int32_t at = base / 8;
        uint64_t word = 0;
        if (bytes - at >= 8) {
            word = BigEndian64(bits + at);
        } else {
            for (int32_t i = 0; i < bytes - at; ++i) word |= uint64_t(bits[at + i]) << (56 - 8 * i);
        }
        if (!blackIsOne) word = ~word;  // from here on a 1 is black
        const int32_t valid = width - base < 64 ? width - base : 64;
        // Past the width nothing is black, so a stroke ends there at the latest.
        if (valid < 64) word &= ~uint64_t(0) << (64 - valid);
        uint64_t changes = word ^ (word >> 1 | before);
        before = word << 63;
        while (changes) {
            const int32_t bit = __builtin_clzll(changes);
            const int16_t column = int16_t(base + bit);
            std::memcpy(columns, &column, sizeof column);
            columns += sizeof column;
            changes &= ~(uint64_t(1) << (63 - bit));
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

}  // namespace Image
