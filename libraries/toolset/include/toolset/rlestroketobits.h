// Draws rows of black strokes into packed 1-bit rows (0 black, 1 white).
#pragma once
#include <cstddef>
#include <cstdint>
#include "image/imagetypes.h"
#include "quarn/object.h"
#include "toolset/writeimagestream.h"

namespace Image {

// The bytes that OrderedStrokesToBits needs at `bits` for a row of `width` pixels:
// whole 64-pixel words, one past the word of the last pixel, so that a stroke
// ending at the width has a word to end in.
inline size_t StrokeBitsRoom(int32_t width)
{
    return (size_t(width < 0 ? 0 : width) / 64 + 1) * 8;
}

// Packs a row of strokes (which cover the black pixels) into one bit per pixel, the
// leftmost in the most significant bit: (width + 7) / 8 bytes at `bits`, a black
// pixel 1 when `blackIsOne`, else 0, and the bits past the width white. `bits`
// holds StrokeBitsRoom(width) bytes; those past the row's own are written with
// anything. Takes the strokes of the host's rows, in ascending order, apart from
// each other and inside the row: returns false at the first stroke that is not
// so, with the row part drawn, for the caller to draw such a row its own way.
bool OrderedStrokesToBits(const CRleStroke* strokes, int32_t width, bool blackIsOne, uint8_t* bits);

// Push stream in front of another: each WriteRow takes one row of CRleStroke closed
// by (32767, -1), draws it into its own reused row buffer (of StrokeBitsRoom(width)
// bytes) and hands the (width + 7) / 8 bytes on. Holds a
// reference to the next stream. "RLE" is the host's name for stroke rows; no
// run-length compression is involved.
class CRLEStrokeToBits : public CWriteImageStream {
public:
    CRLEStrokeToBits(CWriteImageStream* next, int32_t width);
    ~CRLEStrokeToBits() override;
    void WriteRow(const void* data, int32_t size) override;
    void BeginImage() override;
    void EndImage() override;

private:
    Qrn::CPtr<CWriteImageStream> next;
    int32_t width;
    uint8_t* row = nullptr;  // doAlloc block of StrokeBitsRoom(width) bytes
    int32_t rowBytes = 0;
};

}  // namespace Image
