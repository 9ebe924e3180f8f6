// CRLEStrokeToBits: rows of black strokes drawn into packed 1-bit rows.
#include "toolset/rlestroketobits.h"

#include <cstring>

#include "image/imagetypes.h"
#include "quarn/errors.h"
#include "quarn/memory.h"

namespace Image {
namespace {

const char* const ErrorSource = "image/libraries/toolset/src/commonstreams";

// Indexed by the bit position k of a column within its byte (pixel 0 is the most
// significant bit): the bits of the pixels before k, and those after k.
const uint8_t LeftKeep[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
const uint8_t RightKeep[8] = {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};

// Sets `count` (at least 1) bytes to 0. Strokes of text cover a few bytes; a call of
// memset for them costs more than the rest of the stroke.
inline void ClearBytes(uint8_t* bytes, uint32_t count)
{
    const uint32_t zero = 0;
    if (count >= 8) {
        std::memset(bytes, 0x00, count);
    } else if (count >= 4) {
        std::memcpy(bytes, &zero, 4);  // overlapping stores cover 4 to 7
        std::memcpy(bytes + count - 4, &zero, 4);
    } else {
        bytes[0] = 0;  // and these 1 to 3
        bytes[count / 2] = 0;
        bytes[count - 1] = 0;
    }
}

// The common case: each stroke starts at or after the end of the one before and lies
// in the row, so the row is exactly the union of the strokes and no stroke needs the
// checks of the general drawing. The byte that the last stroke ended in is held in a
// register and stored again with each stroke, so no stroke reads back the store of
// the one before. Returns false at the first stroke that is not so, with the row part
// drawn.
bool DrawOrderedStrokes(uint8_t* row, int32_t width, const CRleStroke* stroke)
{
    uint32_t heldAt = 0;
    uint32_t held = 0xFF;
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
        const uint32_t first = uint32_t(start) >> 3;
        const uint32_t last = uint32_t(end - 1) >> 3;
        const uint32_t right = RightKeep[uint32_t(end - 1) & 7];
        const bool within = first == last;
        row[heldAt] = uint8_t(held);
        uint32_t value = first == heldAt ? held : 0xFF;
        value &= LeftKeep[uint32_t(start) & 7] | (within ? right : 0);
        row[first] = uint8_t(value);
        if (last > first + 1) ClearBytes(row + first + 1, last - first - 1);
        heldAt = last;
        held = within ? value : right;
    }
    row[heldAt] = uint8_t(held);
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
    row = static_cast<uint8_t*>(Qrn::doAlloc(size_t(rowBytes)));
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
