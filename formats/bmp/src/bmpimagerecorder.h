// Writing one host image as a complete BMP file.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "bmprowsink.h"
#include "image/image.h"
#include "image/packedrows.h"
#include "quarn/file.h"
#include "toolset/colorindex.h"
#include "toolset/writeimagestream.h"

namespace Image {

// Writes headers, palette and rows of `image` to `file`; `params` may be null.
void RecordBmpPage(IBmpImageSaveParams* params, Qrn::CBaseFile* file, IImage* image);

// The steps, for tests.
int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format);
// The same for a palette form whose palette holds `paletteColors` entries (1 to
// 2^bits): the pixels follow them, and a shorter palette than the bits index is
// told in the colours used field.
// The pixels follow `paletteRoom` entries where that is more (up to 256): the
// entries past the palette's colours are no colours of it, but room that a palette
// page written before took.
int32_t WriteBmpHeaders(Qrn::CBaseFile* file, IImageInfo* info, int32_t format, int32_t paletteColors,
                        int32_t paletteRoom);
int64_t WriteBmpPalette(Qrn::CBaseFile* file, int32_t format);
// The row loops. Black-and-white rows go bottom row first into `toBits`; gray and
// RGB rows go top row first into `sink`, with `file` (the sink's) moved back two
// strides after each row. Black-and-white images are the host's stroke images; the
// rows written of them are uncompressed 1-bit rows.
void WriteStrokeRows(IImage* image, CWriteImageStream* toBits);
// The same rows from a host that offers them packed (image/packedrows.h), through
// `reader`, one of `image`'s: each inverted into the BMP's form (0 black) and
// written with its alignment bytes in one write of `sink`.
void WritePackedRows(IImage* image, IPackedRowReader* reader, CBmpToFileWriter* sink);
void WriteGrayRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
void WriteRGBRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
// RGBA rows as WriteRGBRows, four bytes a pixel stored as they are (blue, green,
// red, alpha); internal errors 97 (not an RGBA image) and 102 (no pixels).
void WriteRGBARows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image);
// RGB rows, top row first as WriteRGBRows, each stored as the indices of its
// colours in `index`, `bits` a pixel; colours that `index` lacks are added to it
// while it has fewer than `addUpTo` entries. False, at the first row with a colour
// that could not be added, with the rows below it written.
bool WritePaletteRows(Qrn::CBaseFile* file, CWriteImageStream* sink, IImage* image, CColorIndex& index,
                      int32_t bits, int32_t addUpTo = 0);
// The entries of `index` (blue, green, red, 0 each) at the file's position, then
// zero entries up to `room` entries in all; returns their bytes.
int64_t WriteColorPalette(Qrn::CBaseFile* file, const CColorIndex& index, int32_t room = 0);
// Zeros from `from` up to `to` (nothing when `to` is not beyond `from`); the file
// is left at `to`.
void ClearAfter(Qrn::CBaseFile* file, int64_t from, int64_t to);
// Dots per inch to pixels per metre, rounded to nearest, halves upwards.
int32_t PelsPerMetreOfDpi(int32_t dpi);

}  // namespace Image
