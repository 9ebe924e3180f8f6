// PNM files (P1-P6) to and from host images.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include "image/image.h"
#include "readdamage.h"
#include "rowprogress.h"

namespace BmpTool {

// A host image of the PNM's kind: P1/P4 black-and-white, P2/P5 gray (PGM counts
// brightness, the host darkness: gray = 255 - value scaled to 255), P3/P6 RGB.
// P7 (PAM, by its TUPLTYPE, or by its depth without one): BLACKANDWHITE
// black-and-white, GRAYSCALE gray, RGB RGB; GRAYSCALE_ALPHA (and
// BLACKANDWHITE_ALPHA) gray and RGB_ALPHA RGB, their alpha over white.
// Resolution `dpi` in both directions (0 for none). Reads `file` from where it
// stands; errors name `path`. A file may hold several images one after another:
// the first is read, and `moreImages`, when given, says whether another follows.
// White space and comments may follow the image; other bytes, that begin no image,
// are added to `damage`, when given, as "BMPTOOL_TRAILING_DATA". `rows`, when
// given, is begun as Reading the image's height once the header is read, and
// counts the rows as they are read. Images beyond CheckReadSize's limits are
// refused from the header. With `keepAlpha`, where the host has RGBA images
// (AlphaServices), a PAM with alpha is an RGBA image instead, its alpha kept, a
// gray one's colours gray.
Qrn::CPtr<Image::IImage> ReadPnm(std::FILE* file, const std::string& path, int32_t dpi,
                                 bool* moreImages = nullptr, CRowProgress* rows = nullptr,
                                 CReadDamages* damage = nullptr, bool keepAlpha = false);

// Writes the image in the PNM form of `kind`: black-and-white as P4 (1 is black),
// gray as P5 (255 - gray), RGB as P6 (R, G, B), to `file`, which the caller opened
// and closes. Each row is written as it is built. An image of another kind is
// turned into `kind` as CDarknessRows and ToBlackWhite say: gray and RGB a row at
// a time as they are written, black-and-white by the host, as a whole image.
void WritePnm(Image::IImage* image, std::FILE* file, Image::TImageType kind);

// Writes the image as a PAM (P7, maxval 255, or 1 for black-and-white) of its own
// kind: black-and-white as BLACKANDWHITE (1 is white), gray as GRAYSCALE, RGB as
// RGB, RGBA as GRAYSCALE_ALPHA when every colour is gray (IsGrayRgba), else as
// RGB_ALPHA; to `file`, which the caller opened and closes, a row at a time.
void WritePam(Image::IImage* image, std::FILE* file);

}  // namespace BmpTool
