// Black-and-white rows between strokes and the bits and bytes of image files.
#include "pixelrows.h"

#include <cstring>

namespace BmpTool {

void PackStrokes(const Image::CRleStroke* strokes, int32_t width, uint8_t* bits)
{
    std::memset(bits, 0, size_t(width + 7) / 8);
    for (const Image::CRleStroke* s = strokes; !Image::IsRleTerminator(*s); ++s) {
        int32_t start = s->start < 0 ? 0 : s->start;
        int32_t end = s->end > width ? width : s->end;
        for (int32_t x = start; x < end; ++x) bits[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
}

Image::CRleStroke* StrokesOf(const uint8_t* black, uint32_t width, Image::CRleStroke* strokes)
{
    Image::CRleStroke* s = strokes;
    for (uint32_t x = 0; x < width;) {
        if (!black[x]) {
            ++x;
            continue;
        }
        uint32_t start = x;
        while (x < width && black[x]) ++x;
        *s++ = {int16_t(start), int16_t(x)};
    }
    *s++ = {Image::RleTerminatorStart, Image::RleTerminatorEnd};
    return s;
}

}  // namespace BmpTool
