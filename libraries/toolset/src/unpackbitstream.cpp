// The stream that spreads packed 1- to 7-bit pixels to one byte per pixel.
#include "toolset/unpackbitstream.h"

#include <cstring>

#include "quarn/errors.h"
#include "quarn/memory.h"
#include "toolset/checkfailures.h"
#include "toolset/errorsources.h"

namespace Image {
namespace {

const char* const ErrorSource = ToolsetErrorSource::CommonStreams;

// The eight pixels of every 1-bit byte, leftmost first, so that a whole byte
// unpacks with one 8-byte copy.
struct CBitSpreadTable {
    uint8_t pixels[256][8];
    constexpr CBitSpreadTable() : pixels()
    {
        for (int v = 0; v < 256; ++v) {
            for (int j = 0; j < 8; ++j) pixels[v][j] = uint8_t((v >> (7 - j)) & 1);
        }
    }
};
constexpr CBitSpreadTable BitSpread;

// Spreads `count` bytes of 4-bit pixels to one byte per pixel, high nibble first.
// On little-endian machines four bytes at a time: each byte moves to its own
// 16-bit lane, whose low byte then takes the high nibble and whose high byte the
// low nibble, and the eight pixels leave with one store.
inline void SpreadNibbles(const uint8_t* in, int32_t count, uint8_t* out)
{
    int32_t k = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; k + 4 <= count; k += 4, out += 8) {
        uint32_t four;
        std::memcpy(&four, in + k, 4);
        uint64_t lanes = four;
        lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFFull;
        lanes = (lanes | (lanes << 8)) & 0x00FF00FF00FF00FFull;
        uint64_t pixels =
            ((lanes >> 4) & 0x000F000F000F000Full) | ((lanes & 0x000F000F000F000Full) << 8);
        std::memcpy(out, &pixels, 8);
    }
#endif
    for (; k < count; ++k, out += 2) {
        out[0] = uint8_t(in[k] >> 4);
        out[1] = uint8_t(in[k] & 15);
    }
}

// One pixel of `bits` bits starting at bit number `bit` of the row, most
// significant bit first. The following byte is touched only when the pixel runs
// into it, so nothing past the loaded bytes is read.
inline uint8_t PixelAt(const uint8_t* row, int64_t bit, int32_t bits)
{
    const uint8_t* p = row + (bit >> 3);
    int32_t offset = int32_t(bit & 7);
    uint32_t word = uint32_t(p[0]) << 8;
    if (offset + bits > 8) word |= p[1];
    return uint8_t((word >> (16 - offset - bits)) & ((1u << bits) - 1));
}

// Unpacks `count` pixels starting at bit `bit` of the row into `out`.
void Unpack(const uint8_t* row, int64_t bit, int32_t bits, int32_t count, uint8_t* out)
{
    if (8 % bits != 0) {
        for (int32_t i = 0; i < count; ++i, bit += bits) out[i] = PixelAt(row, bit, bits);
        return;
    }
    // Widths that divide a byte: single pixels up to the next byte boundary, then
    // whole bytes, then the pixels of the last, partly wanted byte.
    int32_t i = 0;
    for (; i < count && (bit & 7) != 0; ++i, bit += bits) out[i] = PixelAt(row, bit, bits);
    const int32_t perByte = 8 / bits;
    const uint8_t* in = row + (bit >> 3);
    int32_t wholeBytes = (count - i) / perByte;
    uint8_t* o = out + i;
    switch (bits) {
    case 1:
        for (int32_t k = 0; k < wholeBytes; ++k, o += 8) std::memcpy(o, BitSpread.pixels[in[k]], 8);
        break;
    case 2:
        for (int32_t k = 0; k < wholeBytes; ++k, o += 4) {
            uint8_t v = in[k];
            o[0] = uint8_t(v >> 6);
            o[1] = uint8_t((v >> 4) & 3);
            o[2] = uint8_t((v >> 2) & 3);
            o[3] = uint8_t(v & 3);
        }
        break;
    default:  // 4
        SpreadNibbles(in, wholeBytes, o);
        break;
    }
    i += wholeBytes * perByte;
    bit += int64_t(wholeBytes) * 8;
    for (; i < count; ++i, bit += bits) out[i] = PixelAt(row, bit, bits);
}

}  // namespace

CUnpackBitStream::CUnpackBitStream(CReadImageStream* from, int32_t bits, int32_t pixels)
    : source(from), width(pixels), bitsPerPixel(bits)
{
    if (!from) Qrn::InternalError(ErrorSource, 167);
    if (bits < 1 || bits > 7) Qrn::InternalError(ErrorSource, 168);
    int64_t rowBytes = width > 0 ? (int64_t(width) * bits + 7) / 8 : 0;
    rowBuffer = static_cast<uint8_t*>(Qrn::doAlloc(size_t(rowBytes)));
    if (!rowBuffer) Qrn::ThrowMemoryException();
}

CUnpackBitStream::~CUnpackBitStream()
{
    Qrn::doFree(rowBuffer);
}

void CUnpackBitStream::Reset()
{
    source->Reset();
    pixelsDone = 0;
}

int32_t CUnpackBitStream::ReadPart(uint8_t* out, int32_t wanted)
{
    if (pixelsDone == width) pixelsDone = 0;
    int32_t n = width - pixelsDone < wanted ? width - pixelsDone : wanted;
    if (n <= 0) return 0;
    const int64_t bit = int64_t(pixelsDone) * bitsPerPixel;
    const int64_t first = (bit + 7) / 8;  // the first byte not loaded yet
    const int64_t last = ((int64_t(pixelsDone) + n) * bitsPerPixel + 7) / 8;
    if (last > first) {
        int32_t asked = int32_t(last - first);
        int32_t got = source->Read(rowBuffer + first, asked);
        if (got < asked) {
            int64_t bitsThere = int64_t(got > 0 ? got : 0) * 8 + ((bit & 7) ? 8 - (bit & 7) : 0);
            int64_t whole = bitsThere / bitsPerPixel;
            if (whole < n) n = int32_t(whole);
        }
    }
    Unpack(rowBuffer, bit, bitsPerPixel, n, out);
    pixelsDone += n;
    return n;
}

int32_t CUnpackBitStream::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(ErrorSource, 183);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (total < count) {
        int32_t n = ReadPart(out + total, count - total);
        if (n == 0) break;
        total += n;
    }
    return total;
}

int32_t CUnpackBitStream::SkipPart(int32_t wanted)
{
    if (pixelsDone == width) pixelsDone = 0;
    int32_t n = width - pixelsDone < wanted ? width - pixelsDone : wanted;
    if (n <= 0) return 0;
    const int64_t bit = int64_t(pixelsDone) * bitsPerPixel;
    const int64_t endBit = (int64_t(pixelsDone) + n) * bitsPerPixel;
    // Bytes entirely after the partly used byte and before the byte of the new position.
    const int64_t whole = endBit / 8 - (bit + 7) / 8;
    if (whole < 0 || (whole == 0 && endBit % 8 == 0)) {
        pixelsDone += n;
        return n;
    }
    int32_t passed = source->Skip(int32_t(whole));
    if (passed < whole) {
        int64_t bits = int64_t(passed > 0 ? passed : 0) * 8 + ((bit & 7) ? 8 - (bit & 7) : 0);
        n = bits > 0 ? int32_t((bits + bitsPerPixel - 1) / bitsPerPixel) : 0;
    }
    pixelsDone += n;
    const int64_t newBit = int64_t(pixelsDone) * bitsPerPixel;
    if (newBit % 8 != 0) {
        // The new position falls inside a byte: load it for the pixels that follow.
        if (source->Read(rowBuffer + newBit / 8, 1) != 1) ThrowStreamDataError(*source);
    }
    return n;
}

int32_t CUnpackBitStream::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(ErrorSource, 200);
    int32_t total = 0;
    while (total < count) {
        int32_t n = SkipPart(count - total);
        if (n == 0) break;
        total += n;
    }
    return total;
}

Qrn::CUnicodeString CUnpackBitStream::GetFileName()
{
    return source->GetFileName();
}

}  // namespace Image
