// Streams that turn stored pixel values into host pixels: palette indices into
// RGB, gray or black-and-white pixels, and bit-field pixels into RGB.
#pragma once
#include <cstdint>
#include <memory>
#include "image/colormap.h"
#include "image/colormaskfield.h"
#include "quarn/memory.h"
#include "quarn/object.h"
#include "toolset/commonstreams.h"
#include "toolset/palettetables.h"

namespace Image {

// Each stream converts as it reads: from the source's own buffer where the source
// reads in place, otherwise through a small scratch block inside the stream, so
// that no pixel is stored twice in memory and nothing is allocated per row.
const int32_t ScratchBytes = 4096;

// Palette index (one byte per pixel) to CRGBColor (3 bytes). Read and Skip count
// output bytes, a multiple of 3. Holds references to its source and the colour map.
class CColorMapToRGB : public CReadImageStream {
public:
    CColorMapToRGB(CReadImageStream* source, IRGBColorMap* colorMap);
    // Over rows of packed 4-bit indices, (width + 1) / 2 bytes each, high nibble
    // first: two pixels per lookup, without unpacking them first.
    CColorMapToRGB(CReadImageStream* packedRows, IRGBColorMap* colorMap, int32_t width);
    ~CColorMapToRGB() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    Qrn::CPtr<CReadImageStream> source;
    int32_t ReadPacked(uint8_t* out, int32_t pixels);
    int32_t SkipPacked(int32_t pixels);
    // The pixels that `bytes` of packed indices give, from an even pixel on.
    void StorePairs(const uint8_t* bytes, int32_t pixels, uint8_t* out) const;
    // The colours of 8-bit indices: per pixel, or by pairs once the pair table is
    // there.
    void StoreColorsOf(const uint8_t* indices, int32_t pixels, uint8_t* out);

    Qrn::CPtr<IRGBColorMap> colorMap;
    CPaletteTables tables;
    uint8_t scratch[ScratchBytes];
    // Packed 4-bit rows only: the width, the pixel of the row that comes next, the
    // byte that holds it when that pixel is a low nibble, each byte's two colours
    // (6 bytes, then 2 of 0 for one 8-byte store), and each colour byte of the 16
    // colours as a table of its own, for lookups by byte shuffles.
    int32_t packedWidth = 0;
    int32_t pixelInRow = 0;
    uint8_t pending = 0;
    uint8_t pairs[256][8];
    uint8_t nibbleChannels[3][16];
    // 8-bit indices of large images: the colours of every pair of indices as one
    // 8-byte entry (6 bytes, then 2 of 0), the first index in the low byte: half
    // the time of a lookup per pixel. Its 512 KiB are built once this many pixels
    // have been looked up one by one, which took longer than building them does.
    static const int64_t PairColorsFrom = int64_t(1) << 18;
    int64_t pixelsLookedUp = 0;
    std::unique_ptr<uint64_t[], Qrn::CFreeBlock> pairColors;
};

// Palette index to gray darkness (255 - red of the palette colour), one byte each.
class CColorMapToGray : public CReadImageStream {
public:
    CColorMapToGray(CReadImageStream* source, IRGBColorMap* colorMap);
    ~CColorMapToGray() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    Qrn::CPtr<CReadImageStream> source;
    uint8_t grayTable[256];
    // How the table maps: every index to itself, to 255 minus itself (the gray
    // palette written by this module's writer), or neither.
    enum { GT_Identity, GT_Inverse, GT_Lookup } tableForm = GT_Lookup;
    uint8_t scratch[ScratchBytes];
};

// Palette index to 0 (black) or 1 (white), one byte each.
class CColorMapToBW : public CReadImageStream {
public:
    CColorMapToBW(CReadImageStream* source, IRGBColorMap* colorMap);
    ~CColorMapToBW() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    Qrn::CPtr<CReadImageStream> source;
    uint8_t whiteTable[256];  // 1 for white, 0 for black
    bool twoColors = false;   // every entry past the first two is black
};

// 16- or 32-bit little-endian bit-field pixels to CRGBColor through the colour mask.
class CColorMaskToRGB : public CReadImageStream {
public:
    CColorMaskToRGB(CReadImageStream* source, IRGBColorMask* colorMask);
    ~CColorMaskToRGB() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    // One colour field of the mask, by the mask's own rule; a table of the scaled
    // values when max is small.
    struct CField : CColorMaskField {
        int32_t byteIndex = -1;    // the byte of the pixel that is exactly the field, or -1
        uint8_t* table = nullptr;  // in the stream's table block, when max < TableRoom
        uint8_t Convert(uint32_t pixel) const;
    };
    static const uint32_t TableRoom = 1024;

    void ConvertPixels(const uint8_t* in, int32_t count, uint8_t* out);
    void BuildPixelTable();

    Qrn::CPtr<CReadImageStream> source;
    Qrn::CPtr<IRGBColorMask> colorMask;
    int32_t bytesPerPixel = 0;
    CField fields[3];                // red, green, blue
    bool byteFields = false;         // every field one whole byte: a byte shuffle
    uint8_t* fieldTables = nullptr;  // doAlloc block of the three field tables
    // 16-bit pixels of a large image: one lookup per pixel in a table of all 65536
    // pixel values (blue, green, red, 0), built once enough pixels have passed to
    // pay for it.
    uint8_t* pixelTable = nullptr;
    int64_t pixelsConverted = 0;
    // 16-bit fields of up to 8 bits: scaled eight pixels at a time (fieldscale.h),
    // kept as opaque bytes here so that this header needs no private one.
    bool vectorFields = false;
    uint16_t vectorScale[15];
    uint8_t scratch[ScratchBytes];
};

}  // namespace Image
