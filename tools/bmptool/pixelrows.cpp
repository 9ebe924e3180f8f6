// Black-and-white rows of host images as packed bits.
#include "pixelrows.h"

#include "quarn/errors.h"

namespace BmpTool {

CPackedRows::CPackedRows(Image::IImage* image) : width(image->GetImageInfo()->GetWidth())
{
    Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
    strokes = Qrn::CheckedCast<Image::IRLEImageReader>(reader);
    packed = Qrn::DynamicCast<Image::IPackedRowReader>(reader);
    if (!packed) drawn.resize(Image::PackedRowRoom(width));
}

CPackedRows::~CPackedRows()
{
    // The row was handed out by this reader; a reader that refuses it back anyway
    // must not end the program from a destructor.
    try {
        Release();
    } catch (...) {
    }
}

void CPackedRows::Release()
{
    if (held < 0) return;
    const int32_t row = held;
    held = -1;
    if (packed) packed->ReleasePackedRow(row);
    else strokes->ReleaseRow(row);
}

const uint8_t* CPackedRows::Row(int32_t y)
{
    Release();
    if (packed) {
        const uint8_t* bits = packed->GetPackedRow(y);
        held = y;
        return bits;
    }
    Image::PackStrokeRow(strokes->GetRow(y), width, drawn.data());
    held = y;
    return drawn.data();
}

}  // namespace BmpTool
