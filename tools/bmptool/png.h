// PNG files to and from host images, through the system's libpng.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "image/image.h"
#include "readdamage.h"
#include "toolset/colorindex.h"
#include "rowprogress.h"

namespace BmpTool {

// The zlib levels that PNG output takes: 0 stores the rows, 9 packs them tightest
// and slowest. The default, level 3, is the last before zlib's lazy matching, which
// on noisy rows costs two to four times the time for a file a few percent smaller.
const int DefaultPngLevel = 3;
const int MaxPngLevel = 9;

// A host image of the PNG's kind: 1-bit gray without transparency is
// black-and-white, other gray (1 to 16 bits, with or without alpha) gray, palette
// and RGB(A) images RGB; 16-bit samples scale to 8 bits with rounding, alpha is
// laid over white (OverWhite), interlaced files are read too. Resolution `dpi` in both
// directions, or 0 for the pHYs chunk's (none without one). Reads `file` from
// its start; errors name `path`. `rows`, when given, is begun as Reading the
// image's height once the header is weighed, and counts the rows as they are read
// (an interlaced file's by its passes over them). Of the chunks, only those that
// make the image and pHYs are kept; the others are passed over unheld. Damage
// that does not stop the image is added to `damage`, when given: what libpng
// warns of ("BMPTOOL_PNG_DAMAGED": an ancillary chunk's bad CRC, image data past
// the rows, of which no more than CPngSource::ExtraDataLimit is read) and bytes
// after the IEND chunk ("BMPTOOL_TRAILING_DATA"). Images beyond CheckReadSize's
// limits are refused from the header. `palette`, when given, receives the
// palette of a palette PNG, each colour over white as its pixels are (its order
// is the file's indices), and is emptied for any other. With `keepAlpha`, where
// the host has RGBA images (AlphaServices), a PNG with alpha or transparency
// (gray or colour, palette or not) is an RGBA image instead, its alpha kept, a
// gray one's colours gray; it has no palette.
Qrn::CPtr<Image::IImage> ReadPng(std::FILE* file, const std::string& path, int32_t dpi,
                                 CRowProgress* rows = nullptr, CReadDamages* damage = nullptr,
                                 std::vector<Image::CRGBColor>* palette = nullptr,
                                 bool keepAlpha = false);

// Writes the image to `file`, which the caller opened and closes: black-and-white
// as 1-bit gray, gray as 8-bit gray (255 - gray), RGB as 8-bit RGB, RGBA as 8-bit
// gray with alpha when every colour is gray (IsGrayRgba), else 8-bit RGBA, with the
// resolution as a pHYs chunk (when either direction has one). Each row is compressed as it is read,
// at zlib `level` (0 to MaxPngLevel). An RGB image with a `palette` that holds all
// its colours is written as a palette PNG of the fewest bits (1, 2, 4 or 8) that
// index it, its entries in their order.
void WritePng(Image::IImage* image, std::FILE* file, int level = DefaultPngLevel,
              const Image::CColorIndex* palette = nullptr);

}  // namespace BmpTool
