// Decoder of run-length encoded BMP pixel data (RLE4 and RLE8).
#pragma once
#include <cstdint>
#include "bmpimageinfo.h"
#include "image/image.h"
#include "toolset/commonstreams.h"

namespace Image {

// Decodes the code stream into an empty host image of the kind that the palette
// selects (black-and-white, gray or RGB), which it creates at construction. Holds
// references to the source, the colour map, the image and its writer, and one row
// buffer of palette indices reused for every row. Used once, on the stack.
class CBmpRleReader {
public:
    CBmpRleReader(CBmpImageInfo* info, CReadImageStream* source);
    ~CBmpRleReader();
    CBmpRleReader(const CBmpRleReader&) = delete;
    CBmpRleReader& operator=(const CBmpRleReader&) = delete;

    // Decodes every row and returns the image.
    Qrn::CPtr<IImage> ReadImage();
    // Private members are the implementer's.
};

}  // namespace Image
