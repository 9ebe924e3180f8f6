// Streams that turn palette indices into RGB, gray or black-and-white pixels, and
// bit-field pixels into RGB.
#include "toolset/colorstreams.h"

#include <cstring>

#include "quarn/errors.h"
#include "quarn/memory.h"

namespace Image {
namespace {

const char* const StreamsSource = "image/libraries/toolset/src/commonstreams";

// A block from doAlloc that goes back on every path out of its scope.
class CTemporaryBlock {
public:
    explicit CTemporaryBlock(size_t size) : block(static_cast<uint8_t*>(Qrn::doAlloc(size)))
    {
        if (!block) Qrn::ThrowMemoryException();
    }
    ~CTemporaryBlock() { Qrn::doFree(block); }
    CTemporaryBlock(const CTemporaryBlock&) = delete;
    CTemporaryBlock& operator=(const CTemporaryBlock&) = delete;
    uint8_t* Get() const { return block; }

private:
    uint8_t* block;
};

// Bytes asked of a source in one call: a whole number of pixels of `bytesPerPixel`
// that fits the streams' 32-bit counts.
int32_t LargestPiece(int32_t bytesPerPixel)
{
    return 0x7FFFFFFF / bytesPerPixel * bytesPerPixel;
}

}  // namespace

// --- CColorMapToRGB ---

CColorMapToRGB::CColorMapToRGB(CReadImageStream* from, IRGBColorMap* map)
    : source(from), colorMap(map)
{
    if (!from || !map) Qrn::InternalError(StreamsSource, 541);
    // A byte can name only the first 256 entries; those past the stored colours
    // read as black, as the colour map itself answers.
    const int32_t count = map->GetColorCount();
    for (int32_t i = 0; i < 256; ++i) colors[i] = i < count ? map->GetColor(i) : CRGBColor{0, 0, 0};
}

CColorMapToRGB::~CColorMapToRGB()
{
    Qrn::doFree(indexBlock);
}

void CColorMapToRGB::Reset()
{
    source->Reset();
}

int32_t CColorMapToRGB::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(StreamsSource, 551);
    if (count % 3 != 0) Qrn::InternalError(StreamsSource, 552);
    const int32_t n = count / 3;
    if (n > indexCapacity) {
        int32_t step = indexCapacity / 2 > InlineIndexRoom ? indexCapacity / 2 : InlineIndexRoom;
        int64_t grown = int64_t(indexCapacity) + step;
        int32_t newCapacity = grown > n ? int32_t(grown) : n;
        uint8_t* block = static_cast<uint8_t*>(Qrn::doAlloc(size_t(newCapacity)));
        if (!block) Qrn::ThrowMemoryException();
        Qrn::doFree(indexBlock);
        indexBlock = block;
        indexCapacity = newCapacity;
    }
    uint8_t* indices = indexBlock ? indexBlock : inlineIndices;
    const int32_t got = source->Read(indices, n);
    CRGBColor* out = static_cast<CRGBColor*>(buffer);
    for (int32_t i = 0; i < got; ++i) out[i] = colors[indices[i]];
    return 3 * got;
}

int32_t CColorMapToRGB::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(StreamsSource, 567);
    if (count % 3 != 0) Qrn::InternalError(StreamsSource, 568);
    return 3 * source->Skip(count / 3);
}

Qrn::CUnicodeString CColorMapToRGB::GetFileName()
{
    return source->GetFileName();
}

// --- CColorMapToGray ---

CColorMapToGray::CColorMapToGray(CReadImageStream* from, IRGBColorMap* map) : source(from)
{
    if (!from) Qrn::InternalError(StreamsSource, 622);
    if (!map || !map->IsGrayPalette()) Qrn::InternalError(StreamsSource, 623);
    // Darkness is 255 minus the red byte; entries past the stored colours are black.
    const int32_t count = map->GetColorCount();
    for (int32_t i = 0; i < 256; ++i) grayTable[i] = i < count ? uint8_t(255 - map->GetColor(i).red) : 255;
}

CColorMapToGray::~CColorMapToGray() = default;

void CColorMapToGray::Reset()
{
    source->Reset();
}

int32_t CColorMapToGray::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(StreamsSource, 639);
    const int32_t got = source->Read(buffer, count);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // Eight pixels per load and store: a lookup per byte stored back one at a time
    // stalls on its own stores. Bytes go back to the places they came from, so the
    // machine's byte order does not matter.
    int32_t i = 0;
    for (; i + 8 <= got; i += 8) {
        uint64_t in;
        std::memcpy(&in, bytes + i, 8);
        uint64_t out = 0;
        for (int j = 0; j < 8; ++j) out |= uint64_t(grayTable[(in >> (8 * j)) & 255]) << (8 * j);
        std::memcpy(bytes + i, &out, 8);
    }
    for (; i < got; ++i) bytes[i] = grayTable[bytes[i]];
    return got;
}

int32_t CColorMapToGray::Skip(int32_t count)
{
    return source->Skip(count);
}

Qrn::CUnicodeString CColorMapToGray::GetFileName()
{
    return source->GetFileName();
}

// --- CColorMapToBW ---

CColorMapToBW::CColorMapToBW(CReadImageStream* from, IRGBColorMap* map) : source(from)
{
    if (!from) Qrn::InternalError(StreamsSource, 661);
    if (!map || !map->IsBlackWhitePalette()) Qrn::InternalError(StreamsSource, 662);
    // A colour with a red byte of 0 is the black one; entries past the stored
    // colours are black.
    const int32_t count = map->GetColorCount();
    for (int32_t i = 0; i < 256; ++i) whiteTable[i] = i < count && map->GetColor(i).red != 0 ? 1 : 0;
    // A black-and-white palette holds two colours, so every index past them is black.
    twoColors = true;
    for (int32_t i = 2; i < 256; ++i) twoColors = twoColors && whiteTable[i] == 0;
}

CColorMapToBW::~CColorMapToBW() = default;

void CColorMapToBW::Reset()
{
    source->Reset();
}

int32_t CColorMapToBW::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(StreamsSource, 677);
    const int32_t got = source->Read(buffer, count);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (twoColors) {
        // Two answers picked by compares instead of a table lookup per byte: a loop
        // that the compiler vectorises.
        const uint8_t white0 = whiteTable[0], white1 = whiteTable[1];
        for (int32_t i = 0; i < got; ++i) {
            const uint8_t b = bytes[i];
            bytes[i] = uint8_t((b == 0 ? white0 : 0) | (b == 1 ? white1 : 0));
        }
    } else {
        for (int32_t i = 0; i < got; ++i) bytes[i] = whiteTable[bytes[i]];
    }
    return got;
}

int32_t CColorMapToBW::Skip(int32_t count)
{
    return source->Skip(count);
}

Qrn::CUnicodeString CColorMapToBW::GetFileName()
{
    return source->GetFileName();
}

// --- CColorMaskToRGB ---

CColorMaskToRGB::CColorMaskToRGB(CReadImageStream* from, IRGBColorMask* mask)
    : source(from), colorMask(mask)
{
    if (!from || !mask) Qrn::InternalError(StreamsSource, 1950);
    const int32_t kind = mask->GetMaskKind();
    if (kind != IRGBColorMask::MK_16 && kind != IRGBColorMask::MK_32) Qrn::InternalError(StreamsSource, 1952);
}

CColorMaskToRGB::~CColorMaskToRGB() = default;

void CColorMaskToRGB::Reset()
{
    source->Reset();
}

int32_t CColorMaskToRGB::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(StreamsSource, 1962);
    if (count % 3 != 0) Qrn::InternalError(StreamsSource, 1963);
    const int32_t kind = colorMask->GetMaskKind();
    int32_t bytesPerPixel = 0;
    if (kind == IRGBColorMask::MK_16) {
        bytesPerPixel = 2;
    } else if (kind == IRGBColorMask::MK_32) {
        bytesPerPixel = 4;
    } else {
        Qrn::InternalError(StreamsSource, 1976);
    }
    const int32_t n = count / 3;
    if (n == 0) return 0;
    const int64_t wanted = int64_t(n) * bytesPerPixel;
    CTemporaryBlock block(size_t(n > 8 ? n : 8) * size_t(bytesPerPixel));
    // Reads of more than 2 GiB of stored pixels go to the source in pieces.
    const int32_t largest = LargestPiece(bytesPerPixel);
    int64_t got = 0;
    while (got < wanted) {
        int32_t piece = wanted - got < largest ? int32_t(wanted - got) : largest;
        int32_t delivered = source->Read(block.Get() + got, piece);
        if (delivered % bytesPerPixel != 0) Qrn::InternalError(StreamsSource, 1938);
        got += delivered;
        if (delivered < piece) break;
    }
    const int32_t pixels = int32_t(got / bytesPerPixel);
    CRGBColor* out = static_cast<CRGBColor*>(buffer);
    if (kind == IRGBColorMask::MK_16) {
        colorMask->ConvertPixels16(block.Get(), out, pixels);
    } else {
        colorMask->ConvertPixels32(block.Get(), out, pixels);
    }
    return 3 * pixels;
}

int32_t CColorMaskToRGB::Skip(int32_t count)
{
    if (count < 0) Qrn::InternalError(StreamsSource, 1983);
    if (count % 3 != 0) Qrn::InternalError(StreamsSource, 1984);
    const int32_t kind = colorMask->GetMaskKind();
    int32_t bytesPerPixel = 0;
    if (kind == IRGBColorMask::MK_16) {
        bytesPerPixel = 2;
    } else if (kind == IRGBColorMask::MK_32) {
        bytesPerPixel = 4;
    } else {
        Qrn::InternalError(StreamsSource, 1996);
    }
    const int64_t wanted = int64_t(count / 3) * bytesPerPixel;
    const int32_t largest = LargestPiece(bytesPerPixel);
    int64_t passed = 0;
    while (passed < wanted) {
        int32_t piece = wanted - passed < largest ? int32_t(wanted - passed) : largest;
        int32_t skipped = source->Skip(piece);
        if (skipped % bytesPerPixel != 0) Qrn::InternalError(StreamsSource, 2002);
        passed += skipped;
        if (skipped < piece) break;
    }
    return int32_t(passed / bytesPerPixel * 3);
}

Qrn::CUnicodeString CColorMaskToRGB::GetFileName()
{
    return source->GetFileName();
}

}  // namespace Image
