// Black-and-white rows of host images as the packed bits that image files store.
#pragma once
#include <cstdint>
#include "image/imagetypes.h"

namespace BmpTool {

// Packs a row of strokes (which cover the black pixels) into one bit per pixel,
// most significant first, 1 for black: (width + 7) / 8 bytes at `bits`.
void PackStrokes(const Image::CRleStroke* strokes, int32_t width, uint8_t* bits);

}  // namespace BmpTool
