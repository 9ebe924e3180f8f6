// Writing one host image as a complete BMP file.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "image/image.h"
#include "quarn/file.h"
#include "toolset/writeimagestream.h"

namespace Image {

// Writes headers, palette and rows of `image` to `file`; `params` may be null.
void RecordBmpPage(IBmpImageSaveParams* params, Qrn::CBaseFile* file, IImage* image);

// The steps, for tests.
int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format);
int64_t WriteBmpPalette(Qrn::CBaseFile* file, int32_t format);
// The row loops. Black-and-white rows go bottom row first into `toBits`; gray and
// RGB rows go top row first into `sink`, with `file` (the sink's) moved back two
// strides after each row. Black-and-white images are the host's stroke images; the
// rows written of them are uncompressed 1-bit rows.
void WriteStrokeRows(IImage* image, CWriteImageStream* toBits);
void WriteGrayRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
void WriteRGBRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
// Dots per inch to pixels per metre, rounded to nearest, halves upwards.
int32_t PelsPerMetreOfDpi(int32_t dpi);

}  // namespace Image
