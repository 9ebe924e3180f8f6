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
    std::memset(row, 0xFF, size_t(rowBytes));
    for (const CRleStroke* stroke = static_cast<const CRleStroke*>(data); !IsRleTerminator(*stroke);
         ++stroke) {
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
