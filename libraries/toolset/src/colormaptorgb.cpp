// CColorMapToRGB: palette indices to RGB pixels, 8-bit indices one per byte or
// packed 4-bit ones two per byte, through the palette kernels.
#include "toolset/colormaptorgb.h"

#include <cstring>

#include "pixelkernels.h"
#include "pullpixels.h"
#include "quarn/errors.h"
#include "quarn/memory.h"

namespace Image {
namespace {

// The colour map of a palette stream, after the checks of its constructor.
IRGBColorMap& CheckedRgbMap(CReadImageStream* from, IRGBColorMap* map)
{
    if (!from || !map) Qrn::InternalError(StreamsErrorSource, 541);
    return *map;
}

}  // namespace

CColorMapToRGB::CColorMapToRGB(CReadImageStream* from, IRGBColorMap* map)
    : source(from), colorMap(map), tables(CheckedRgbMap(from, map)), kernels(&PixelKernels())
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // No pair of indices lies on a line above 8191, so no place starts out holding one.
    for (uint16_t& place : sampleLines) place = 0xFFFF;
#else
    // The pairs' kernel puts its words together in little-endian order.
    lookupForm = LF_PerPixel;
#endif
}

CColorMapToRGB::CColorMapToRGB(CReadImageStream* packedRows, IRGBColorMap* map, int32_t width)
    : source(packedRows), colorMap(map), tables(CheckedRgbMap(packedRows, map)), kernels(&PixelKernels())
{
    if (width <= 0) Qrn::InternalError(StreamsErrorSource, 541);
    packedWidth = width;
    for (int32_t b = 0; b < 256; ++b) {
        std::memcpy(pairs[b], tables.rgb[b >> 4], 3);
        std::memcpy(pairs[b] + 3, tables.rgb[b & 15], 4);
        pairs[b][7] = 0;
    }
    for (int32_t i = 0; i < 16; ++i) {
        for (int32_t c = 0; c < 3; ++c) nibbleChannels[c][i] = tables.rgb[i][c];
    }
}

void CColorMapToRGB::StoreColorsOf(const uint8_t* indices, int32_t pixels, uint8_t* out)
{
    if (lookupForm == LF_Pairs) {
        kernels->pairColors(pairColors.get(), tables.rgb, indices, pixels, out);
        return;
    }
    if (lookupForm == LF_Undecided) {
        ChooseLookup(indices, pixels);
        pixelsLookedUp += pixels;
    }
    kernels->indexColors(tables.rgb, indices, pixels, out);
}

void CColorMapToRGB::ChooseLookup(const uint8_t* indices, int32_t pixels)
{
    // The model: the pair table's lines of eight entries, 256 places for them (16
    // KiB of the table, what the cache keeps beside the rows going through it), each
    // place holding the last line that fell on it. It takes the page's first pairs.
    for (int32_t i = 0; i + 2 <= pixels && sampledPairs < PairSample; i += 2, ++sampledPairs) {
        const uint16_t line = uint16_t((indices[i] | indices[i + 1] << 8) >> 3);
        uint16_t& place = sampleLines[line & 255];
        sampleHits += place == line ? 1 : 0;
        place = line;
    }
    if (sampledPairs < PairSample) return;
    if (2 * sampleHits < sampledPairs) {
        lookupForm = LF_PerPixel;
        return;
    }
    // The pairs would hit; the table pays only once the page is large enough.
    if (pixelsLookedUp < PairColorsFrom) return;
    pairColors.reset(static_cast<uint64_t*>(Qrn::doAllocOrThrow(65536 * sizeof(uint64_t))));
    for (uint32_t first = 0; first < 256; ++first) {
        uint32_t a;
        std::memcpy(&a, tables.rgb[first], 4);
        for (uint32_t second = 0; second < 256; ++second) {
            uint32_t b;
            std::memcpy(&b, tables.rgb[second], 4);
            pairColors[first | second << 8] = uint64_t(a) | uint64_t(b) << 24;
        }
    }
    lookupForm = LF_Pairs;
}

int32_t CColorMapToRGB::ReadPacked(uint8_t* out, int32_t pixels)
{
    int32_t done = 0;
    while (done < pixels) {
        if (pixelInRow == packedWidth) pixelInRow = 0;  // rows start on a byte
        int32_t k = pixels - done < packedWidth - pixelInRow ? pixels - done : packedWidth - pixelInRow;
        if (pixelInRow & 1) {
            std::memcpy(out + 3 * int64_t(done), tables.rgb[pending & 15], 3);
            ++pixelInRow;
            ++done;
            continue;
        }
        const int32_t wanted = (k + 1) / 2;
        int32_t got = 0;
        const uint8_t* bytes = source->ReadInPlace(wanted, got);
        if (!bytes) {
            const int32_t piece = wanted < ScratchBytes ? wanted : ScratchBytes;
            got = source->Read(scratch, piece);
            bytes = scratch;
        }
        if (got == 0) break;
        if (k > 2 * got) k = 2 * got;
        kernels->packedColors(pairs, nibbleChannels, bytes, k, out + 3 * int64_t(done));
        if (k & 1) pending = bytes[got - 1];
        pixelInRow += k;
        done += k;
    }
    return done;
}

int32_t CColorMapToRGB::SkipPacked(int32_t pixels)
{
    int32_t done = 0;
    while (done < pixels) {
        if (pixelInRow == packedWidth) pixelInRow = 0;
        int32_t k = pixels - done < packedWidth - pixelInRow ? pixels - done : packedWidth - pixelInRow;
        if (pixelInRow & 1) {
            ++pixelInRow;
            ++done;
            continue;
        }
        // Whole bytes are passed over; a byte whose low nibble comes next is read.
        const int32_t whole = k / 2;
        const int32_t passed = whole > 0 ? source->Skip(whole) : 0;
        pixelInRow += 2 * passed;
        done += 2 * passed;
        if (passed < whole) break;
        if (k & 1) {
            if (source->Read(&pending, 1) != 1) break;
            ++pixelInRow;
            ++done;
        }
    }
    return done;
}

CColorMapToRGB::~CColorMapToRGB() = default;

void CColorMapToRGB::Reset()
{
    source->Reset();
    pixelInRow = 0;
}

int32_t CColorMapToRGB::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(StreamsErrorSource, 551);
    if (count % 3 != 0) Qrn::InternalError(StreamsErrorSource, 552);
    if (packedWidth > 0) return 3 * ReadPacked(static_cast<uint8_t*>(buffer), count / 3);
    const int32_t got =
        PullPixels(*source, count / 3, 1, 3, scratch, static_cast<uint8_t*>(buffer), 552,
                   [this](const uint8_t* in, int32_t n, uint8_t* out) { StoreColorsOf(in, n, out); });
    return 3 * got;
}

int32_t CColorMapToRGB::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(StreamsErrorSource, 567);
    if (count % 3 != 0) Qrn::InternalError(StreamsErrorSource, 568);
    if (packedWidth > 0) return 3 * SkipPacked(count / 3);
    return 3 * source->Skip(count / 3);
}

Qrn::CUnicodeString CColorMapToRGB::GetFileName()
{
    return source->GetFileName();
}

}  // namespace Image
