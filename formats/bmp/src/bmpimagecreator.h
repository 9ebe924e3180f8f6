// Building host images from stored BMP pixels: the conversion chain for a pixel
// format and palette, and images from DIBs in memory.
#pragma once
#include <cstdint>
#include "bmpimageinfo.h"
#include "image/image.h"
#include "toolset/commonstreams.h"

namespace Image {

// The kind of host image that a palette calls for: black-and-white for a palette
// of one black and one white colour, gray for a palette of grays, RGB otherwise.
TImageType PaletteImageKind(IRGBColorMap& colorMap);

// A host image from a stream of stored rows, top row first (the caller keeps its
// reference to the stream). Chooses unpacking, palette or mask conversion and the
// image kind (black-and-white, gray, RGB).
Qrn::CPtr<IImage> CreateImageFromStream(CBmpImageInfo& info, CReadImageStream* stream);

// A host image from a packed DIB; resolutions in dots per inch, 0 keeps the header's.
Qrn::CPtr<IImage> BuildImageFromDIB(const void* dib, int32_t horizontalDpi, int32_t verticalDpi);

}  // namespace Image
