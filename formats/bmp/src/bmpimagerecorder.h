// Writing one host image as a complete BMP file.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "image/image.h"
#include "quarn/file.h"
#include "toolset/commonstreams.h"

namespace Image {

// Writes headers, palette and rows of `image` to `file`; `params` may be null.
void RecordBmpPage(IBmpImageSaveParams* params, Qrn::CBaseFile* file, IImage* image);

// The steps, for tests.
int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format);
int64_t WriteBmpPalette(Qrn::CBaseFile* file, int32_t format);
// Dots per inch to pixels per metre, rounded to nearest, halves upwards.
int32_t DpiToPels(int32_t dpi);

}  // namespace Image
