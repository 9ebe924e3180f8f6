// CColorMaskToRGB: bit-field pixels turned into RGB or RGBA pixels as they are read.
#pragma once
#include <cstdint>
#include "image/colormap.h"
#include "image/colormaskfield.h"
#include "quarn/object.h"
#include "toolset/readimagestream.h"
#include "toolset/conversionscratch.h"

namespace Image {

struct CPixelKernels;

// 16- or 32-bit little-endian bit-field pixels to CRGBColor through the colour mask,
// or, given a non-zero alpha mask, to CRGBAColor (image/alphaimage.h): the alpha
// field scaled to 8 bits by the rule of the colour fields. Holds references to its
// source and the colour mask, and uses the pixel kernels of the vector level in
// force when it was made.
class CColorMaskToRGB : public CReadImageStream {
public:
    CColorMaskToRGB(CReadImageStream* source, IRGBColorMask* colorMask, uint32_t alphaMask = 0);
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
    void ConvertPixelsAlpha(const uint8_t* in, int32_t count, uint8_t* out);
    void BuildPixelTable();

    Qrn::CPtr<CReadImageStream> source;
    Qrn::CPtr<IRGBColorMask> colorMask;
    const CPixelKernels* kernels;
    int32_t bytesPerPixel = 0;
    int32_t outBytes = 3;            // 3 for RGB, 4 with alpha
    int32_t fieldCount = 3;          // red, green, blue, and alpha with it
    CField fields[4];                // red, green, blue, alpha
    bool byteFields = false;         // every field one whole byte: a byte shuffle
    uint8_t* fieldTables = nullptr;  // doAlloc block of the field tables
    // 16-bit pixels of a large image: one lookup per pixel in a table of all 65536
    // pixel values (blue, green, red, 0 or alpha), built once enough pixels have passed to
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
