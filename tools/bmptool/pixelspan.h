// Where the rows of an uncompressed BMP file lie, so that they can be counted by
// the bytes read of them.
#pragma once
#include <cstdint>
#include <string>
#include "bmp/bmplayout.h"

namespace BmpTool {

// The pixel array of fixed-size rows that a BMP file's headers describe.
struct TPixelSpan {
    int64_t offset = 0;  // of the first stored row in the file
    int64_t stride = 0;  // bytes from one stored row to the next
    int64_t rows = 0;
};

// The headers needed by UncompressedRows: the file header and the part of the
// info header that is read.
const size_t PixelSpanHeadBytes =
    size_t(Image::BmpLayout::FileHeaderBytes + Image::BmpLayout::InfoHeaderBytes);

// The span of the file whose first bytes are `head` (PixelSpanHeadBytes of them,
// or all when it is shorter), when its rows are uncompressed and its headers are
// sound enough to be decoded; else false (run-length data, whose rows take no
// fixed number of bytes, or headers the module will refuse).
bool UncompressedRows(const std::string& head, TPixelSpan& span);

}  // namespace BmpTool
