// Black-and-white rows of host images as the packed bits that image files store.
#pragma once
#include <cstddef>
#include <cstdint>
#include "image/imagetypes.h"

namespace BmpTool {

// The bytes that PackStrokes needs at `bits` for a row of `width` pixels: whole
// 64-pixel words, one past the word of the last pixel, so that a stroke ending at
// the width has a word to end in.
inline size_t PackedRowRoom(int32_t width)
{
    return (size_t(width < 0 ? 0 : width) / 64 + 1) * 8;
}

// Packs a row of strokes (which cover the black pixels) into one bit per pixel,
// most significant first, 1 for black: (width + 7) / 8 bytes at `bits`, whose bits
// past the width are 0. `bits` holds PackedRowRoom(width) bytes; those past the
// row's own are written with anything.
void PackStrokes(const Image::CRleStroke* strokes, int32_t width, uint8_t* bits);

}  // namespace BmpTool
