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

// Each pixel the parity of the changes at and before it, the first pixel in the
// most significant bit.
inline uint64_t PrefixParity(uint64_t changes)
{
    changes ^= changes >> 1;
    changes ^= changes >> 2;
    changes ^= changes >> 4;
    changes ^= changes >> 8;
    changes ^= changes >> 16;
    return changes ^ changes >> 32;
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

// A row of ordered strokes is the colour changing at each stroke's start and end:
// the changes of one 64-pixel word are gathered in a register, and the word is
// filled from them in one step when a change falls into a later word, so a stroke
// costs two bit flips however short it is (a dense row holds tens in a word), and
// words without a change take the colour they start with.
bool OrderedStrokesToBits(const CRleStroke* stroke, int32_t width, bool blackIsOne, uint8_t* bits)
{
    const uint64_t white = blackIsOne ? 0 : ~uint64_t(0);
    uint64_t changes = 0;
    uint32_t heldAt = 0;
    uint64_t colour = 0;  // of the pixel before the held word: all ones when black
    // Stores the held word and the unchanged ones after it, up to word `at`.
    auto moveTo = [&](uint32_t at) {
        const uint64_t pixels = PrefixParity(changes) ^ colour;
        StoreWord(bits + 8 * size_t(heldAt), pixels ^ white);
        colour = 0 - (pixels & 1);
        for (uint32_t k = heldAt + 1; k < at; ++k) StoreWord(bits + 8 * size_t(k), colour ^ white);
        changes = 0;
        heldAt = at;
    };
    auto flip = [&](uint32_t column) {
        if (column >> 6 != heldAt) moveTo(column >> 6);
        changes ^= (uint64_t(1) << 63) >> (column & 63);
    };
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
        flip(uint32_t(start));
        flip(uint32_t(end));
    }
    // The last stroke ended by the width at the latest, so the words up to the one
    // of the width are complete and the bits past the width are white.
    moveTo(uint32_t(width) / 64 + 1);
    return true;
}

CRLEStrokeToBits::CRLEStrokeToBits(CWriteImageStream* nextStream, int32_t rowWidth)
    : next(nextStream), width(rowWidth)
{
    if (!nextStream || rowWidth <= 0) Qrn::InternalError(ErrorSource, 420);
    rowBytes = int32_t((int64_t(rowWidth) + 7) / 8);
    // Whole words, for the drawing of ordered strokes; only rowBytes are handed on.
    row = static_cast<uint8_t*>(Qrn::doAlloc(StrokeBitsRoom(rowWidth)));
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
    if (!OrderedStrokesToBits(strokes, width, false, row)) {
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
