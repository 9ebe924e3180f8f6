// Palettes ("Image.RgbColorMap") and bit masks ("Image.RgbColorMask").
#pragma once
#include <cstdint>
#include "image/imagetypes.h"
#include "quarn/object.h"

namespace Image {

// A palette of up to 65536 colours. Colours from the colour count up to the index
// limit (and any index beyond) read as black (0, 0, 0).
class IRGBColorMap : public virtual Qrn::IObject {
public:
    virtual int32_t GetColorCount() = 0;
    virtual void SetColorCount(int32_t count) = 0;  // new colours are black
    virtual void SetIndexLimit(int32_t limit) = 0;
    virtual CRGBColor GetColor(int32_t index) = 0;
    virtual void SetColor(int32_t index, const CRGBColor& color) = 0;  // index < count
    // At least one colour, and every colour has equal blue, green and red.
    virtual bool IsGrayPalette() = 0;
    // Exactly two colours, one black and one white, in either order.
    virtual bool IsBlackWhitePalette() = 0;
    // Host addition.
    virtual int32_t GetIndexLimit() = 0;
};

// Bit masks of 16- or 32-bit pixels. Each field is (pixel & mask) >> shift, scaled
// to 0..255 by rounding: (v * 255 + max / 2) / max with max = mask >> shift; an
// empty mask gives 0.
class IRGBColorMask : public virtual Qrn::IObject {
public:
    enum { MK_None = 0, MK_16 = 1, MK_32 = 2 };
    virtual int32_t GetMaskKind() = 0;  // 1: 16-bit pixels, 2: 32-bit pixels, 0: unset
    virtual void SetMasks(int32_t kind, uint32_t red, uint32_t green, uint32_t blue) = 0;
    // Little-endian pixels in, count colours out.
    virtual void ConvertPixels32(const void* pixels, CRGBColor* destination, int32_t count) = 0;
    virtual void ConvertPixels16(const void* pixels, CRGBColor* destination, int32_t count) = 0;
    // Host addition.
    virtual void GetMasks(uint32_t& red, uint32_t& green, uint32_t& blue) = 0;
};

}  // namespace Image
