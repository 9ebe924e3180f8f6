// Writing one host image as a complete BMP file.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "image/image.h"
#include "quarn/file.h"
#include "toolset/colorindex.h"
#include "toolset/commonstreams.h"

namespace Image {

// Writes headers, palette and rows of `image` to `file`; `params` may be null.
void RecordBmpPage(IBmpImageSaveParams* params, Qrn::CBaseFile* file, IImage* image);

// The steps, for tests.
int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format);
// The same for a palette form whose palette holds `paletteColors` entries (1 to
// 2^bits): the pixels follow them, and a shorter palette than the bits index is
// told in the colours used field.
int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format, int32_t paletteColors);
int64_t WriteBmpPalette(Qrn::CBaseFile* file, int32_t format);
// The row loops. Black-and-white rows go bottom row first into `toBits`; gray and
// RGB rows go top row first into `sink`, with `file` (the sink's) moved back two
// strides after each row.
// "RLE" in these names is the host's name for its stroke images, not the
// run-length compression: the rows written are uncompressed 1-bit rows.
void WriteRLERows(IImage* image, CWriteImageStream* toBits);
void WriteGrayRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
void WriteRGBRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
// RGB rows, top row first as WriteRGBRows, each stored as the indices of its
// colours in `index` (which holds every colour of the image), `bits` a pixel.
void WritePaletteRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image,
                      const CColorIndex& index, int32_t bits);
// The entries of `index` (blue, green, red, 0 each) at the file's position; returns
// their bytes.
int64_t WriteColorPalette(Qrn::CBaseFile* file, const CColorIndex& index);
// Dots per inch to pixels per metre, rounded to nearest, halves upwards.
int32_t DpiToPels(int32_t dpi);

}  // namespace Image
