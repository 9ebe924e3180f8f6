// Streams that turn stored pixel values into host pixels: palette indices into
// RGB, gray or black-and-white pixels, and bit-field pixels into RGB.
#pragma once
#include <cstdint>
#include "image/colormap.h"
#include "quarn/object.h"
#include "toolset/commonstreams.h"

namespace Image {

// Palette index (one byte per pixel) to CRGBColor (3 bytes). Read and Skip count
// output bytes, a multiple of 3. Holds references to its source and the colour map.
class CColorMapToRGB : public CReadImageStream {
public:
    CColorMapToRGB(CReadImageStream* source, IRGBColorMap* colorMap);
    ~CColorMapToRGB() override;
    void Reset() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Skip(int32_t count) override;
    Qrn::CUnicodeString GetFileName() override;

private:
    Qrn::CPtr<CReadImageStream> source;
    Qrn::CPtr<IRGBColorMap> colorMap;
    CRGBColor colors[256];  // palette looked up once; indices past the stored colours are black
    uint8_t* indexBlock = nullptr;  // heap block once a Read needs more than the inline room
    int32_t indexCapacity = InlineIndexRoom;
    static const int32_t InlineIndexRoom = 1000;
    uint8_t inlineIndices[InlineIndexRoom];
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
    Qrn::CPtr<CReadImageStream> source;
    Qrn::CPtr<IRGBColorMask> colorMask;
};

}  // namespace Image
