// Black-and-white rows between strokes and the bits and bytes of image files.
#include "pixelrows.h"

#include <cstring>

namespace BmpTool {
namespace {

// Stores 64 pixels, the first in the most significant bit, as the 8 bytes of the
// row that hold them.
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

// The strokes of the host's rows come in ascending order, apart from each other
// and inside the row. Such a row is the colour changing at each stroke's start and
// end: the changes of one 64-pixel word are gathered in a register, and the word is
// filled from them in one step when a change falls into a later word, so a stroke
// costs two bit flips however short it is (a dense row holds tens in a word), and
// words without a change take the colour they start with. Returns false at the
// first stroke that is not so, with the row part drawn.
bool PackOrderedStrokes(const Image::CRleStroke* stroke, int32_t width, uint8_t* bits)
{
    uint64_t changes = 0;
    uint32_t heldAt = 0;
    uint64_t colour = 0;  // of the pixel before the held word: all ones when black
    // Stores the held word and the unchanged ones after it, up to word `at`.
    auto moveTo = [&](uint32_t at) {
        const uint64_t pixels = PrefixParity(changes) ^ colour;
        StoreWord(bits + 8 * size_t(heldAt), pixels);
        colour = 0 - (pixels & 1);
        for (uint32_t k = heldAt + 1; k < at; ++k) StoreWord(bits + 8 * size_t(k), colour);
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
        // differences; the closing stroke fails it too, ending before it starts.
        const uint32_t outside = (uint32_t(start) - uint32_t(done)) |
                                 (uint32_t(end) - 1u - uint32_t(start)) |
                                 (uint32_t(width) - uint32_t(end));
        if (outside >> 31) {
            if (!Image::IsRleTerminator(*stroke)) return false;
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
    if (!PackOrderedStrokes(strokes, width, bits)) PackStrokesAsGiven(strokes, width, bits);
}

}  // namespace BmpTool
