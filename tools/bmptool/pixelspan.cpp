// The rows of an uncompressed BMP file from its headers, by the module's layout.
#include "pixelspan.h"

#include "bmp/bmplayout.h"

namespace BmpTool {

bool UncompressedRows(const std::string& head, TPixelSpan& span)
{
    namespace Layout = Image::BmpLayout;
    const Layout::TPageHead page =
        Layout::ReadPageHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), true);
    if (!page.FileIsReadable() || !page.Form().paddedRows || page.layout.pixelDataOffset < 0)
        return false;
    span.offset = page.layout.pixelDataOffset;
    span.stride = page.rows.stride;
    span.rows = page.rows.height;
    return true;
}

}  // namespace BmpTool
