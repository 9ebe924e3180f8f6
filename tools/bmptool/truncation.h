// What is wrong with a BMP file that the module has refused as not valid: where
// its bytes end before the parts its headers describe, or which header field is
// wrong.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include "bmp/bmplayout.h"
#include "inputsource.h"

namespace BmpTool {

// The bytes read of a file to say what is wrong with it: the file header and the
// part of the info header that is read.
const size_t RefusalHeadBytes =
    size_t(Image::BmpLayout::FileHeaderBytes + Image::BmpLayout::InfoHeaderBytes);

// What is wrong with the BMP file whose first bytes are `head` (RefusalHeadBytes of
// them, or all when it is shorter) and whose length is `length`, in the order in
// which the module looks: where it ends before the parts that the module reads
// (the file header, the info header, the palette or bit masks and the rows), as
// "the pixel data ends at byte 4660, 5000 needed"; an impossible header size; a
// header that reaches past the end of the file, or pixel data inside the headers;
// a run-length bit count that no palette meets; a negative width or a side of 0; pixel data at or past
// the end, or beyond the largest offset that is read. "" when nothing of that is wrong, or when the
// headers cannot say (a page that is too large to be read, a form not decoded).
std::string BmpRefusalDetail(const std::string& head, uint64_t length);

// The text and tag of `error`, met while `input` was read, as DescribeError
// gives them; when the module refused a BMP file as not valid, with what is wrong
// with it. `dib`: the file was read as a DIB, whose span is checked before the
// module sees it.
std::string DescribeReadError(const std::exception& error, CInput& input, bool dib);

}  // namespace BmpTool
