// Black-and-white rows between strokes and the bits and bytes of image files.
#include "pixelrows.h"

#include <cstring>

#include "toolset/rlestroketobits.h"

namespace BmpTool {
namespace {

// Any other row: strokes clipped to the row and drawn over each other in the
// order given.
void PackStrokesAsGiven(const Image::CRleStroke* strokes, int32_t width, uint8_t* bits)
{
    std::memset(bits, 0, size_t(width + 7) / 8);
    for (const Image::CRleStroke* s = strokes; !Image::IsRleTerminator(*s); ++s) {
        const int32_t start = s->start < 0 ? 0 : s->start;
        const int32_t end = s->end > width ? width : s->end;
        if (start >= end) continue;
        // Whole bytes at once, the two edge bytes through masks.
        const int32_t first = start / 8, last = (end - 1) / 8;
        const uint8_t head = uint8_t(0xFF >> (start % 8));
        const uint8_t tail = uint8_t(0xFF << (7 - (end - 1) % 8));
        if (first == last) {
            bits[first] |= uint8_t(head & tail);
            continue;
        }
        bits[first] |= head;
        std::memset(bits + first + 1, 0xFF, size_t(last - first - 1));
        bits[last] |= tail;
    }
}

}  // namespace

void PackStrokes(const Image::CRleStroke* strokes, int32_t width, uint8_t* bits)
{
    if (!Image::OrderedStrokesToBits(strokes, width, true, bits))
        PackStrokesAsGiven(strokes, width, bits);
}

}  // namespace BmpTool
