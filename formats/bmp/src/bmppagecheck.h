// The checks that a parsed page passes before any of it is decoded, shared by
// BMP files and DIBs in memory.
#pragma once
#include "bmp/bmplayout.h"
#include "bmpimageinfo.h"
#include "quarn/string.h"

namespace Image {

// "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG" with the file's name and the limit
// (BmpLayout::MaxImageSide) as text.
[[noreturn]] void ThrowImageTooBig(const Qrn::CUnicodeString& name);

// Refuses, in this order: with `sizeLimit` (files), a side above 32512
// ("ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG"); a pixel format that a file (with
// `sizeLimit`) or a DIB cannot carry ("ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT"); a width or height not
// above 0
// ("ERR_IMAGE_INVALID_IMAGE_FILE"). `name` is the first parameter of each.
void CheckPageBeforeDecoding(CBmpImageInfo& info, const Qrn::CUnicodeString& name, bool sizeLimit);

}  // namespace Image
