// What the module records on a page whose run-length data did not describe the
// whole image.
#pragma once
#include <string>
#include "image/imageinfo.h"

namespace BmpTool {

// Why the page's data did not describe the whole image, as the module records it
// under the page's "bmp/incomplete" metadata entry ("data ended early", "clipped
// at the image's edge"), or "" when it records nothing. The module records it
// while it decodes, so the caller asks once every row has been decoded.
std::string IncompleteReason(Image::IImageInfo& info);

}  // namespace BmpTool
