// CColorMapToBW: palette indices to black (0) and white (1), in the reader's buffer.
#include "toolset/colormaptobw.h"

#include <cstring>

#include "pixelkernels.h"
#include "pullpixels.h"
#include "quarn/errors.h"
#include "toolset/palettetables.h"

namespace Image {

// The map is needed only during construction: its white values are copied into whiteTable, and
// Read works from that copy.
CColorMapToBW::CColorMapToBW(CReadImageStream* from, IRGBColorMap* map)
    : source(from), kernels(&PixelKernels())
{
    if (!from) Qrn::InternalError(StreamsErrorSource, 661);
    if (!map || !map->IsBlackWhitePalette()) Qrn::InternalError(StreamsErrorSource, 662);
    const CPaletteTables tables(*map);
    std::memcpy(whiteTable, tables.white, sizeof whiteTable);
    // A black-and-white palette holds two colours, so every index past them is black.
    twoColors = true;
    // A single nonzero entry from index 2 up clears the flag for good, and Read then uses the full
    // table.
    for (int32_t i = 2; i < 256; ++i) twoColors = twoColors && whiteTable[i] == 0;
}

CColorMapToBW::~CColorMapToBW() = default;

void CColorMapToBW::Reset()
{
    source->Reset();
}

// The source's indices land in the caller's buffer and are overwritten there, one byte for one
// byte. Only the `got` bytes delivered are converted, so the rest of a short read is left alone.
int32_t CColorMapToBW::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(StreamsErrorSource, 677);
    const int32_t got = source->Read(buffer, count);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (twoColors) {
        // Entries 0 and 1 are enough here, as the others are all 0.
        kernels->whiteOfTwo(whiteTable[0], whiteTable[1], bytes, got);
    } else {
        kernels->lookupBytes(whiteTable, bytes, got, bytes);
    }
    return got;
}

int32_t CColorMapToBW::Skip(int32_t count)
{
    return source->Skip(count);
}

Qrn::CUnicodeString CColorMapToBW::GetFileName()
{
    return source->GetFileName();
}

}  // namespace Image
