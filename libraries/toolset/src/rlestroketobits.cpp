// CRLEStrokeToBits: rows of black strokes drawn into packed 1-bit rows.
#include "toolset/rlestroketobits.h"

#include <cstring>

#include "image/imagetypes.h"
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "toolset/errorsources.h"

namespace Image {
namespace {

const char* const ErrorSource = ToolsetErrorSource::CommonStreams;

// Indexed by the bit position k of a column within its byte (pixel 0 is the most
// significant bit): the bits of the pixels before k, and those after k.
const uint8_t LeftKeep[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
const uint8_t RightKeep[8] = {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};

// Stores 64 pixels, the first in the most significant bit, as the 8 bytes of the row
// that hold them.
inline void StoreWord(uint8_t* at, uint64_t pixels)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint64_t bytes = pixels;
#else
    const uint64_t bytes = __builtin_bswap64(pixels);
#endif
    std::memcpy(at, &bytes, sizeof bytes);
}

// The common case: each stroke starts at or after the end of the one before and lies
// in the row, so the row is exactly the union of the strokes and no stroke needs the
// checks of the general drawing. The row is drawn 64 pixels at a time: the word that
// the last stroke ended in is held in a register and stored again with each stroke,
// so no stroke reads back what the one before stored, and only a stroke that crosses
// into another word (a few in a line of text) takes the other branch. Returns false
// at the first stroke that is not so, with the row part drawn.
bool DrawOrderedStrokes(uint8_t* row, int32_t width, const CRleStroke* stroke)
{
    uint32_t heldAt = 0;
    uint64_t held = ~uint64_t(0);
    int32_t done = 0;  // end of the stroke before
    for (;; ++stroke) {
        const int32_t start = stroke->start;
        const int32_t end = stroke->end;
        // done <= start < end <= width, in one test of the top bits of the three
        // differences (unsigned, so that a huge width wraps into a refusal rather
        // than overflowing). The closing stroke fails it too, ending before it starts.
        const uint32_t outside = (uint32_t(start) - uint32_t(done)) |
                                 (uint32_t(end) - 1u - uint32_t(start)) |
                                 (uint32_t(width) - uint32_t(end));
        if (outside >> 31) {
            if (!IsRleTerminator(*stroke)) return false;
            break;
        }
        done = end;
        const uint32_t first = uint32_t(start) >> 6;
        const uint32_t last = uint32_t(end - 1) >> 6;
        const uint64_t fromStart = ~uint64_t(0) >> (uint32_t(start) & 63);
        const uint64_t toEnd = ~uint64_t(0) << (63 - (uint32_t(end - 1) & 63));
        StoreWord(row + 8 * heldAt, held);
        // A word not reached by the strokes before is still white.
        const uint64_t value = first == heldAt ? held : ~uint64_t(0);
        if (first == last) {
            held = value & ~(fromStart & toEnd);
        } else {
            StoreWord(row + 8 * first, value & ~fromStart);
            if (last > first + 1) std::memset(row + 8 * (first + 1), 0x00, 8 * size_t(last - first - 1));
            held = ~toEnd;
        }
        heldAt = last;
    }
    StoreWord(row + 8 * heldAt, held);
    return true;
}

// Any other row, drawn stroke by stroke in the order given.
void DrawStrokesAsGiven(uint8_t* row, int32_t width, const CRleStroke* stroke)
{
    for (; !IsRleTerminator(*stroke); ++stroke) {
        const int32_t start = stroke->start;
        const int32_t end = stroke->end;
        // A stroke reaching past the width would draw outside the row buffer.
        if (start < 0 || end <= start || end > width) Qrn::InternalError(ErrorSource, 427);
        const int32_t first = start / 8;
        const int32_t firstBit = start % 8;
        const int32_t last = (end - 1) / 8;
        const int32_t lastBit = (end - 1) % 8;
        // Strokes come in ascending order, so the rest of the first byte is still white.
        if ((row[first] | LeftKeep[firstBit]) != 0xFF) Qrn::InternalError(ErrorSource, 439);
        if (first == last) {
            const uint8_t mask = LeftKeep[firstBit] | RightKeep[lastBit];
            if (mask == 0xFF) Qrn::InternalError(ErrorSource, 445);
            row[first] &= mask;
        } else {
            row[first] &= LeftKeep[firstBit];
            std::memset(row + first + 1, 0x00, size_t(last - first - 1));
            // Nothing of this row lies beyond the stroke yet, so the byte is assigned.
            row[last] = RightKeep[lastBit];
        }
    }
}

}  // namespace

CRLEStrokeToBits::CRLEStrokeToBits(CWriteImageStream* nextStream, int32_t rowWidth)
    : next(nextStream), width(rowWidth)
{
    if (!nextStream || rowWidth <= 0) Qrn::InternalError(ErrorSource, 420);
    rowBytes = int32_t((int64_t(rowWidth) + 7) / 8);
    // Whole words, for the drawing of ordered strokes; only rowBytes are handed on.
    row = static_cast<uint8_t*>(Qrn::doAlloc((size_t(rowBytes) + 7) / 8 * 8));
    if (!row) Qrn::ThrowMemoryException();
}

CRLEStrokeToBits::~CRLEStrokeToBits()
{
    Qrn::doFree(row);
    row = nullptr;
    rowBytes = 0;
}

void CRLEStrokeToBits::WriteRow(const void* data, int32_t /*size: the terminator ends the row*/)
{
    if (!data) Qrn::InternalError(ErrorSource, 460);
    const CRleStroke* strokes = static_cast<const CRleStroke*>(data);
    std::memset(row, 0xFF, size_t(rowBytes));
    if (!DrawOrderedStrokes(row, width, strokes)) {
        std::memset(row, 0xFF, size_t(rowBytes));
        DrawStrokesAsGiven(row, width, strokes);
    }
    next->WriteRow(rowBytes > 0 ? row : nullptr, rowBytes);
}

void CRLEStrokeToBits::BeginImage()
{
    next->BeginImage();
}

void CRLEStrokeToBits::EndImage()
{
    next->EndImage();
}

}  // namespace Image
