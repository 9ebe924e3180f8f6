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

// The bytes that a run-length page of `width` x `height` pixels needs at most
// when its codes paint each pixel once: a two-byte run per pixel (the costliest
// way in RLE8 and RLE4 alike), an end-of-line code per row and the end-of-bitmap
// code. Codes past that are padding or paint over pixels already painted.
uint64_t RunLengthCodesBound(uint64_t width, uint64_t height);

// How far into a BMP file the parts reach that the module reads of its page.
struct TPageReach {
    uint64_t bytes = 0;
    uint64_t width = 0, height = 0;  // the page's, when the headers could be read
    bool overBudget = false;         // more pixels than the budget allows
};

// The reach of the BMP file whose first bytes are `head` (PixelSpanHeadBytes of
// them, or all when it is shorter): the headers, the palette or masks, and the
// rows, or for run-length data RunLengthCodesBound of them. A page that the
// module or the host refuses from its headers (an impossible header size, pixel
// data that begins inside the headers, a form the module does not read, a side
// of 0 or past its limit, more pixels than `pixelBudget` when that is not 0)
// reaches only as far as the headers and the palette or masks; a head too short
// to say reaches one byte past it.
TPageReach BmpPageReach(const std::string& head, uint64_t pixelBudget);

}  // namespace BmpTool
