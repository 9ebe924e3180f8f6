// The portable forms of the pixel kernels: the defaults of every level's table.
#include <cstring>

#include "pixelkernels.h"

namespace Image {

namespace {

// Four colours of four bytes (blue, green, red, 0) packed into the 12 bytes of
// four pixels and stored with two stores instead of four.
inline void StoreFourColors(const uint8_t* c0, const uint8_t* c1, const uint8_t* c2, const uint8_t* c3,
                            uint8_t* out)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t a, b, c, d;
    std::memcpy(&a, c0, 4);
    std::memcpy(&b, c1, 4);
    std::memcpy(&c, c2, 4);
    std::memcpy(&d, c3, 4);
    // The fourth byte of each colour is 0, so the colours can be put side by side.
    const uint64_t low = uint64_t(a) | uint64_t(b) << 24 | uint64_t(c) << 48;
    const uint32_t high = c >> 16 | d << 8;
    std::memcpy(out, &low, 8);
    std::memcpy(out + 8, &high, 4);
#else
    std::memcpy(out, c0, 4);
    std::memcpy(out + 3, c1, 4);
    std::memcpy(out + 6, c2, 4);
    std::memcpy(out + 9, c3, 3);
#endif
}

}  // namespace

void PortablePairColors(const uint64_t* pairColors, const uint8_t (*colors)[4], const uint8_t* indices,
                        int32_t count, uint8_t* out)
{
    int32_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight pixels from four lookups, put together as three 8-byte words: 24 bytes,
    // exactly the eight pixels, so nothing is stored past them.
    const auto eightPixels = [pairColors](const uint8_t* in, uint8_t* to) {
        uint64_t eight;
        std::memcpy(&eight, in, 8);
        const uint64_t p0 = pairColors[eight & 0xFFFF], p1 = pairColors[(eight >> 16) & 0xFFFF];
        const uint64_t p2 = pairColors[(eight >> 32) & 0xFFFF], p3 = pairColors[eight >> 48];
        // Three stores of their own: one array of the three, copied at once, is put
        // together on the stack and read back in one wider load.
        const uint64_t w0 = p0 | p1 << 48, w1 = p1 >> 16 | p2 << 32, w2 = p2 >> 32 | p3 << 16;
        std::memcpy(to, &w0, 8);
        std::memcpy(to + 8, &w1, 8);
        std::memcpy(to + 16, &w2, 8);
    };
    // Sixteen pixels a turn, so that the loop's own counting is paid half as often.
    for (; i + 16 <= count; i += 16) {
        eightPixels(indices + i, out + 3 * i);
        eightPixels(indices + i + 8, out + 3 * i + 24);
    }
    for (; i + 8 <= count; i += 8) eightPixels(indices + i, out + 3 * i);
#else
    (void)pairColors;
#endif
    PortableIndexColors(colors, indices + i, count - i, out + 3 * i);
}

void PortablePixelColors16(const uint8_t (*colors)[4], const uint8_t* pixels, int32_t count,
                           uint8_t* out)
{
    // The last pixels are stored three bytes each, so nothing is written past the
    // output.
    int32_t i = 0;
    const auto at = [pixels](int32_t k) { return pixels[2 * k] | pixels[2 * k + 1] << 8; };
    for (; i + 4 <= count; i += 4) {
        StoreFourColors(colors[at(i)], colors[at(i + 1)], colors[at(i + 2)], colors[at(i + 3)],
                        out + 3 * i);
    }
    for (; i < count; ++i) std::memcpy(out + 3 * i, colors[at(i)], 3);
}

void PortableLookupBytes(const uint8_t* table, const uint8_t* in, int32_t count, uint8_t* out)
{
    for (int32_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

void PortableInvertBytes(const uint8_t* in, int32_t count, uint8_t* out)
{
    // A loop the compiler vectorises.
    for (int32_t i = 0; i < count; ++i) out[i] = uint8_t(~in[i]);
}

void PortableWhiteOfTwo(uint8_t white0, uint8_t white1, uint8_t* bytes, int32_t count)
{
    // Two answers picked by compares instead of a table lookup per byte: a loop that
    // the compiler vectorises.
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        bytes[i] = uint8_t((b == 0 ? white0 : 0) | (b == 1 ? white1 : 0));
    }
}

int32_t PortableScaleFields16(const CFieldScale16&, const uint8_t*, int32_t, uint8_t*)
{
    return 0;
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

void PortableIndexColors(const uint8_t (*colors)[4], const uint8_t* indices, int32_t count, uint8_t* out)
{
    // Per pixel one table load and one 4-byte store, each store overlapping the next
    // pixel's first byte, which that pixel's store overwrites; the indices are read
    // eight at a time, which keeps the loads of the loop to the table's. The last
    // pixel takes three bytes, so nothing is written past the output.
    int32_t i = 0;
    for (; i + 9 <= count; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, indices + i, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        eight = __builtin_bswap64(eight);
#endif
        uint8_t* to = out + 3 * i;
        for (int32_t k = 0; k < 8; ++k) std::memcpy(to + 3 * k, colors[(eight >> (8 * k)) & 0xFF], 4);
    }
    for (; i + 1 < count; ++i) std::memcpy(out + 3 * i, colors[indices[i]], 4);
    if (i < count) std::memcpy(out + 3 * i, colors[indices[i]], 3);
}

void PortablePackedColors(const uint8_t (*pairs)[8], const uint8_t (*)[16], const uint8_t* bytes,
                          int32_t pixels, uint8_t* out)
{
    const int32_t whole = pixels / 2;
    int32_t j = 0;
    // Eight-byte stores six bytes apart; the last pair takes six. Eight stored bytes
    // are read at once.
    for (; j + 9 <= whole; j += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + j, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        eight = __builtin_bswap64(eight);
#endif
        uint8_t* to = out + 6 * j;
        for (int32_t k = 0; k < 8; ++k) std::memcpy(to + 6 * k, pairs[(eight >> (8 * k)) & 0xFF], 8);
    }
    for (; j + 1 < whole; ++j) std::memcpy(out + 6 * j, pairs[bytes[j]], 8);
    if (j < whole) {
        std::memcpy(out + 6 * j, pairs[bytes[j]], 6);
        ++j;
    }
    if (pixels & 1) std::memcpy(out + 6 * j, pairs[bytes[j]], 3);
}

void PortableShuffleBytes(const uint8_t* in, int32_t inBytes, int32_t blue, int32_t green, int32_t red,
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

void PortableShuffleBytesAlpha(const uint8_t* in, int32_t inBytes, const int32_t picks[4], int32_t count,
                               uint8_t* out)
{
    if (count <= 0) return;
    if (inBytes == 4 && picks[0] == 0 && picks[1] == 1 && picks[2] == 2 && picks[3] == 3) {
        // Stored as the host holds them (the common BGRA page).
        std::memcpy(out, in, size_t(count) * 4);
        return;
    }
    for (int32_t i = 0; i < count; ++i, in += inBytes, out += 4) {
        out[0] = in[picks[0]];
        out[1] = in[picks[1]];
        out[2] = in[picks[2]];
        out[3] = in[picks[3]];
    }
}

void PortablePixelColorsAlpha16(const uint8_t (*colors)[4], const uint8_t* pixels, int32_t count,
                                uint8_t* out)
{
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(out + 4 * i, colors[pixels[2 * i] | pixels[2 * i + 1] << 8], 4);
}

void ShuffleControlAlpha(const int32_t picks[4], uint8_t control[16])
{
    for (int32_t j = 0; j < 16; ++j) control[j] = uint8_t(4 * (j / 4) + picks[j % 4]);
}

void ShuffleControl(int32_t blue, int32_t green, int32_t red, uint8_t control[16])
{
    const int32_t pick[3] = {blue, green, red};
    for (int32_t j = 0; j < 12; ++j) control[j] = uint8_t(4 * (j / 3) + pick[j % 3]);
    for (int32_t j = 12; j < 16; ++j) control[j] = 0x80;
}

CRleStroke* PortableBitsToStrokes(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out)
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

}  // namespace Image
