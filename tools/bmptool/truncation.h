// How far a BMP file got, when the module has refused it: where its bytes end
// before the parts its headers describe.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include "bmp/bmplayout.h"
#include "inputsource.h"

namespace BmpTool {

// The bytes read of a file to find where it ends short: the file header and the
// part of the info header that is read.
const size_t ShortfallHeadBytes =
    size_t(Image::BmpLayout::FileHeaderBytes + Image::BmpLayout::InfoHeaderBytes);

// Where the BMP file whose first bytes are `head` (ShortfallHeadBytes of them, or
// all when it is shorter) and whose length is `length` ends before the parts that
// the module reads: the file header, the info header, the palette or bit masks
// and the rows, as "the pixel data ends at byte 4660, 5000 needed". "" when none
// is cut, or when the headers cannot say (an impossible header size, a page that
// is too large to be read).
std::string BmpShortfall(const std::string& head, uint64_t length);

// The text and tag of `error`, met while `input` was read, as DescribeError
// gives them; when the module refused a BMP file as not valid and the file ends
// short, with where it ends. `dib`: the file was read as a DIB, whose span is
// checked before the module sees it.
std::string DescribeReadError(const std::exception& error, CInput& input, bool dib);

}  // namespace BmpTool
