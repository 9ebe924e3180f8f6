// Host images turned into another kind, for outputs whose form asks for it.
#pragma once
#include "image/image.h"

namespace BmpTool {

// The image as `kind`: the image itself when it is of that kind already.
// Black-and-white is what the host's own conversion makes (ConvertImage: gray at
// half darkness, RGB by luminance below 128). Gray from RGB is the same luminance,
// (299 R + 587 G + 114 B) / 1000 rounded down, as darkness 255 - luminance, so
// that RGB to gray to black-and-white gives what the host gives from RGB. Gray and
// RGB from black-and-white, and RGB from gray, are exact. The image's size,
// resolution and metadata stay. Raises ERR_BMPTOOL_CANNOT_CONVERT when the host
// gives back another kind than asked.
Qrn::CPtr<Image::IImage> ConvertToKind(Image::IImage* image, Image::TImageType kind);

// "black-and-white", "gray" or "rgb".
const char* KindName(Image::TImageType kind);

}  // namespace BmpTool
