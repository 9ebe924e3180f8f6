// Alpha in bmptool: whether the host holds it, how a sample with alpha becomes an
// opaque one for outputs and hosts that hold none (ComposedOverWhite lays whole
// images so), and whether an RGBA image is gray.
#pragma once
#include <cstdint>
#include "image/alphaimage.h"
#include "image/image.h"

namespace BmpTool {

// An 8-bit sample over white: `alpha` (0 transparent, 255 opaque) of it and the
// rest white, rounded to the nearest.
inline uint8_t OverWhite(uint32_t value, uint32_t alpha)
{
    return uint8_t((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// The host's services for RGBA images, or none when it offers no such kind.
Qrn::CPtr<Image::IAlphaImageServices> AlphaServices();

// Whether every pixel of the RGBA `image` is gray (red = green = blue), so that
// gray with alpha holds it.
bool IsGrayRgba(Image::IImage* image);

}  // namespace BmpTool
