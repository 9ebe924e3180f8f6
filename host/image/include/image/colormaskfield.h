// The field rule of the bit masks (IRGBColorMask, colormap.h) as code, inline, so
// that the host's colour mask and converters that apply the masks themselves
// scale every field alike. Only this header: nothing is exported for it.
#pragma once
#include <cstdint>

namespace Image {

// One colour field of a mask: its value in a pixel is (pixel >> shift) & max, which
// equals (pixel & mask) >> shift, scaled to 0..255 with rounding.
struct CColorMaskField {
    uint32_t shift = 0;
    uint32_t max = 0;  // mask >> shift; 0 for an empty mask

    void SetMask(uint32_t mask)
    {
        shift = 0;
        max = 0;
        if (mask != 0) {
            while (((mask >> shift) & 1) == 0) ++shift;
            max = mask >> shift;
        }
    }
    uint32_t Value(uint32_t pixel) const { return (pixel >> shift) & max; }
    uint8_t Scale(uint32_t value) const { return ScaleValue(value, max); }
    // The byte of a pixel of `pixelBytes` bytes that is exactly this field, else
    // -1. Such a field is its byte: (v * 255 + 127) / 255 is v.
    int32_t WholeByte(int32_t pixelBytes) const
    {
        const bool whole = max == 0xFF && shift % 8 == 0 && shift / 8 < uint32_t(pixelBytes);
        return whole ? int32_t(shift / 8) : -1;
    }

    // (value * 255 + max / 2) / max, 0 for an empty field. 64 bits: a 32-bit field
    // times 255 does not fit in 32.
    static uint8_t ScaleValue(uint32_t value, uint32_t max)
    {
        return max == 0 ? 0 : uint8_t((uint64_t(value) * 255 + max / 2) / max);
    }
};

}  // namespace Image
