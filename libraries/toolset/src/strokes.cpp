// Byte rows to strokes.
#include "toolset/strokes.h"

#include <cstring>

namespace Image {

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

}  // namespace Image
