// Rows of black-and-white pixels turned into the strokes of the host's
// black-and-white images.
#pragma once
#include <cstdint>
#include "image/image.h"
#include "image/imagetypes.h"

namespace Image {

// One byte per pixel, 0 black and anything else white: each maximal run of black
// becomes one stroke, in ascending order, then the closing stroke. Runs are
// separated by at least one white pixel, so a row holds at most (width + 1) / 2
// strokes before the closing one. Returns the place just past the closing stroke.
CRleStroke* BytesToStrokes(const uint8_t* bytes, int32_t width, CRleStroke* out);

// The same from packed bits, (width + 7) / 8 bytes, the leftmost pixel in the high
// bit of the first byte; a bit of 1 is black when `blackIsOne`, else a bit of 0.
// The bits past the width in the last byte are not looked at, nor any byte past
// the row's. `out` must hold (width + 1) / 2 + 1 strokes, as for the most broken
// row: the columns past the returned end may be written with anything.
CRleStroke* BitsToStrokes(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out);

// Copies a row of `bytes` packed bytes to `out`, each turned over when `invert`:
// a bit row of the file into a host's packed row (1 for black).
void CopyPackedRow(const uint8_t* bits, int32_t bytes, bool invert, uint8_t* out);

// Closes row `row`, begun with writer->BeginRow, at `end` (just past its closing
// stroke). The row is ended even when the writer refuses the strokes, and the
// refusal passes on.
void EndStrokeRow(IRLEImageWriter* writer, int32_t row, CRleStroke* end);

}  // namespace Image
