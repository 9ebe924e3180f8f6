// CColorMapToGray: palette indices to gray darkness through the palette's table.
#include "toolset/colormaptogray.h"

#include <cstring>

#include "pixelkernels.h"
#include "pullpixels.h"
#include "quarn/errors.h"
#include "toolset/palettetables.h"

namespace Image {

// Turns one-byte palette indices into one-byte gray values as the caller reads. The constructor
// copies the 256 gray entries out of a temporary CPaletteTables and classes them as identity,
// inverse or general lookup. Read pulls indices through PullPixels and converts each piece by that
// class. The map itself is consulted only during construction, so later reads depend on the copied
// table alone.
CColorMapToGray::CColorMapToGray(CReadImageStream* from, IRGBColorMap* map)
    : source(from), kernels(&PixelKernels())
{
    if (!from) Qrn::InternalError(StreamsErrorSource, 622);
    if (!map || !map->IsGrayPalette()) Qrn::InternalError(StreamsErrorSource, 623);
    const CPaletteTables tables(*map);
    std::memcpy(grayTable, tables.gray, sizeof grayTable);
    bool identity = true, inverse = true;
    for (int32_t i = 0; i < 256; ++i) {
        identity = identity && grayTable[i] == i;
        inverse = inverse && grayTable[i] == 255 - i;
    }
    // Identity and inverse cannot both hold, since entry 0 would have to be 0 and 255 at once, so
    // the order of these tests does not matter.
    tableForm = identity ? GT_Identity : inverse ? GT_Inverse : GT_Lookup;
}

CColorMapToGray::~CColorMapToGray() = default;

void CColorMapToGray::Reset()
{
    source->Reset();
}

int32_t CColorMapToGray::Read(void* buffer, int32_t count)
{
    if (!buffer || count < 0) Qrn::InternalError(StreamsErrorSource, 639);
    const uint8_t* table = grayTable;
    const auto form = tableForm;
    const CPixelKernels& k = *kernels;
    return PullPixels(*source, count, 1, 1, scratch, static_cast<uint8_t*>(buffer), 639,
                      [table, form, &k](const uint8_t* in, int32_t n, uint8_t* out) {
                          if (form == GT_Identity) {
                              std::memcpy(out, in, size_t(n));
                          } else if (form == GT_Inverse) {
                              k.invertBytes(in, n, out);
                          } else {
                              k.lookupBytes(table, in, n, out);
                          }
                      });
}

int32_t CColorMapToGray::Skip(int32_t count)
{
    // One index gives one output byte, so the count needs no conversion.
    return source->Skip(count);
}

Qrn::CUnicodeString CColorMapToGray::GetFileName()
{
    return source->GetFileName();
}

}  // namespace Image
