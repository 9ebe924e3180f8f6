// Rows of host images in the forms that image files store: black-and-white rows as
// packed bits or bytes, and back to the host's strokes.
#pragma once
#include <cstdint>
#include "image/imagetypes.h"

namespace BmpTool {

// Packs a row of strokes (which cover the black pixels) into one bit per pixel,
// most significant first, 1 for black: (width + 7) / 8 bytes at `bits`.
void PackStrokes(const Image::CRleStroke* strokes, int32_t width, uint8_t* bits);

// Writes the strokes that cover the nonzero (black) bytes of `black`, `width` of
// them, then the closing stroke; returns the end past it, for SetRowEnd. `strokes`
// holds (width + 1) / 2 + 1 strokes, as the host's row buffer does.
Image::CRleStroke* StrokesOf(const uint8_t* black, uint32_t width, Image::CRleStroke* strokes);

}  // namespace BmpTool
