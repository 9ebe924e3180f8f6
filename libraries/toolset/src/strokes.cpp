// Byte rows and bit rows to strokes; bits go through the kernel of the vector
// level (pixelkernels.h).
#include "toolset/strokes.h"

#include <cstring>

#include "pixelkernels.h"

namespace Image {

// Each run of zero bytes becomes one stroke with an exclusive end, so 255, 0, 0, 255 gives {1, 3}
// and then the terminator. `out` needs room for (width + 1) / 2 strokes plus the terminator, and
// columns must fit 16 bits.
CRleStroke* BytesToStrokes(const uint8_t* bytes, int32_t width, CRleStroke* out)
{
    int32_t k = 0;
    while (k < width) {
        const void* zero = std::memchr(bytes + k, 0, size_t(width - k));
        if (!zero) break;
        k = int32_t(static_cast<const uint8_t*>(zero) - bytes);
        const int32_t start = k;
        while (k < width && bytes[k] == 0) ++k;
        *out++ = CRleStroke{int16_t(start), int16_t(k)};
    }
    *out++ = CRleStroke{RleTerminatorStart, RleTerminatorEnd};
    return out;
}

CRleStroke* BitsToStrokes(const uint8_t* bits, int32_t width, bool blackIsOne, CRleStroke* out)
{
    return PixelKernels().bitsToStrokes(bits, width, blackIsOne, out);
}

void CopyPackedRow(const uint8_t* bits, int32_t bytes, bool invert, uint8_t* out)
{
    if (!invert) {
        std::memcpy(out, bits, size_t(bytes));
        return;
    }
    // Whole bytes are flipped, including any padding bits after the last pixel.
    for (int32_t i = 0; i < bytes; ++i) out[i] = uint8_t(~bits[i]);
}

void EndStrokeRow(IRLEImageWriter* writer, int32_t row, CRleStroke* end)
{
    // EndRow runs whether or not SetRowEnd throws, and the exception still reaches the caller.
    try {
        writer->SetRowEnd(row, end);
    } catch (...) {
        writer->EndRow(row);
        throw;
    }
    writer->EndRow(row);
}

}  // namespace Image
