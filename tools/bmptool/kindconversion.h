// Host images turned into another kind, for outputs whose form asks for it.
#pragma once
#include <vector>
#include "image/alphaimage.h"
#include "image/image.h"
#include "image/packedrows.h"

namespace BmpTool {

// The image as black-and-white, as the host's own conversion makes it
// (ConvertImage: gray at half darkness, RGB by luminance below 128), a whole new
// image; the image itself when it is black-and-white already. The image's size,
// resolution and metadata stay. Raises ERR_BMPTOOL_CANNOT_CONVERT when the host
// gives back another kind.
Qrn::CPtr<Image::IImage> ToBlackWhite(Image::IImage* image);

// The rows of an image of any kind, one at a time, as darkness per pixel (255
// black, 0 white), for writers that turn them into another kind as they go, so
// that no second image is made. Black-and-white and gray are exact; RGB is
// 255 - luminance, (299 R + 587 G + 114 B) / 1000 rounded down, so that RGB to
// gray to black-and-white gives what the host gives from RGB. Holds the image's
// reader (the packed one where the host offers it) and one row; each image row
// is released before Row returns.
class CDarknessRows {
public:
    explicit CDarknessRows(Image::IImage* image);
    // Row `y`, valid until the next call.
    const uint8_t* Row(int32_t y);

private:
    int32_t width;
    std::vector<uint8_t> row;
    Qrn::CPtr<Image::IRLEImageReader> rle;
    Qrn::CPtr<Image::IPackedRowReader> packed;  // black-and-white rows as bits, where offered
    Qrn::CPtr<Image::IGrayImageReader> gray;
    Qrn::CPtr<Image::IRGBImageReader> rgb;
};

// The image as RGB composed over white, each colour c of alpha a as
// round((c a + 255 (255 - a)) / 255), a whole new image; the image itself when it
// has no alpha.
Qrn::CPtr<Image::IImage> ComposedOverWhite(Image::IImage* image);

// "black-and-white", "gray", "rgb" or "rgba".
const char* KindName(Image::TImageType kind);

}  // namespace BmpTool
