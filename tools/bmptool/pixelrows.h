// Black-and-white rows of host images as the packed bits that image files store.
#pragma once
#include <cstdint>
#include <vector>
#include "image/image.h"
#include "image/packedrows.h"

namespace BmpTool {

// The rows of a black-and-white image as packed rows (image/packedrows.h: 1 for
// black, the bits past the width 0), one at a time: where the image's reader offers
// them, as the image holds them; else drawn from its strokes into a row of its own.
// Holds the reader and the row it last handed out, which it gives back at the next
// call and when it goes.
class CPackedRows {
public:
    // `image` is black-and-white (its reader an IRLEImageReader).
    explicit CPackedRows(Image::IImage* image);
    ~CPackedRows();
    CPackedRows(const CPackedRows&) = delete;
    CPackedRows& operator=(const CPackedRows&) = delete;

    // Row `y`, Image::PackedRowBytes(width) bytes, valid until the next call.
    const uint8_t* Row(int32_t y);

private:
    void Release();

    int32_t width;
    Qrn::CPtr<Image::IRLEImageReader> strokes;
    Qrn::CPtr<Image::IPackedRowReader> packed;  // null: the strokes are drawn
    std::vector<uint8_t> drawn;                 // Image::PackedRowRoom(width)
    int32_t held = -1;                          // the row handed out last
};

}  // namespace BmpTool
