// Palette outputs: an RGB image of at most 256 colours is written as a palette BMP
// or PNG, keeping the palette of the input where it had one.
#pragma once
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "image/image.h"
#include "toolset/colorindex.h"

namespace BmpTool {

// The colours of the palette `image` was read with, in its order: the colour map
// of a page the module read (a file or a DIB), when it has 1 to 256 colours and the
// image is RGB; none otherwise.
std::vector<Image::CRGBColor> PagePalette(Image::IImage* image);

// The save parameters that ask the module to write the RGB `image` with a palette,
// keeping `kept` (the input's palette, perhaps none); null for the other kinds,
// which keep their forms, and when `truecolor` asks for 24 bits.
Qrn::CPtr<Image::IBmpImageSaveParams> PaletteSaveParams(Image::IBmpImageFileFormat& format,
                                                        Image::IImage* image,
                                                        const std::vector<Image::CRGBColor>& kept,
                                                        bool truecolor);

// Fills `index` with the palette of a PNG of the RGB `image`, as the module chooses
// a BMP's: `kept` and then the colours it lacks, or the image's own sorted; false
// for the other kinds, for more than 256 colours, and when `truecolor` asks for
// none.
bool PngPalette(Image::IImage* image, const std::vector<Image::CRGBColor>& kept, bool truecolor,
                Image::CColorIndex& index);

}  // namespace BmpTool
