// Host images from packed DIBs in memory.
#pragma once
#include <cstdint>
#include "image/image.h"

namespace Image {

// A host image from a packed DIB; resolutions in dots per inch, 0 keeps the header's.
Qrn::CPtr<IImage> BuildImageFromDIB(const void* dib, int32_t horizontalDpi, int32_t verticalDpi);

}  // namespace Image
