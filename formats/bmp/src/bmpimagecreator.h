// Building host images from stored BMP rows: the conversion chain for a pixel
// format and palette, and the kind of host image it makes.
#pragma once
#include <cstdint>
#include "bmpimageinfo.h"
#include "image/image.h"
#include "toolset/readimagestream.h"

namespace Image {

// The kind of host image for a pixel format; the palette decides for the palette
// formats (PaletteImageKind, toolset/palettetables.h).
TImageType ImageKindOf(CBmpImageInfo& info, TBmpPixelFormat format);

// Rows of the host images are counted in 32 bits, and stroke columns in 16 bits
// (32767 starts the closing stroke): a wider page of the kind is invalid data,
// refused with the file name `name` before any stream is built.
void CheckRowSize(CBmpImageInfo& info, TImageType kind, const Qrn::CUnicodeString& name);

// A host image from a stream of stored rows, top row first (the caller keeps its
// reference to the stream). Chooses unpacking, palette or mask conversion and the
// image kind (black-and-white, gray, RGB).
Qrn::CPtr<IImage> CreateImageFromStream(CBmpImageInfo& info, CReadImageStream* stream);

}  // namespace Image
