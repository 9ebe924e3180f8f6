// Writing one host image as a complete BMP file.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "bmprowsink.h"
#include "image/image.h"
#include "image/packedrows.h"
#include "quarn/file.h"
#include "toolset/commonstreams.h"

namespace Image {

// Writes headers, palette and rows of `image` to `file`; `params` may be null.
void RecordBmpPage(IBmpImageSaveParams* params, Qrn::CBaseFile* file, IImage* image);

// The steps, for tests.
int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format);
int64_t WriteBmpPalette(Qrn::CBaseFile* file, int32_t format);
// The row loops. Black-and-white rows go bottom row first into `toBits`; gray and
// RGB rows go top row first into `sink`, with `file` (the sink's) moved back two
// strides after each row.
// "RLE" in these names is the host's name for its stroke images, not the
// run-length compression: the rows written are uncompressed 1-bit rows.
void WriteRLERows(IImage* image, CWriteImageStream* toBits);
// The same rows from a host that offers them packed (image/packedrows.h), through
// `reader`, one of `image`'s: each inverted into the BMP's form (0 black) and
// written with its alignment bytes in one write of `sink`.
void WritePackedRows(IImage* image, IPackedRowReader* reader, CBmpToFileWriter* sink);
void WriteGrayRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
void WriteRGBRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
// Dots per inch to pixels per metre, rounded to nearest, halves upwards.
int32_t DpiToPels(int32_t dpi);

}  // namespace Image
