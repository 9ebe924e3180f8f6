// The rows of an uncompressed BMP file from its headers, by the module's layout.
#include "pixelspan.h"

#include <algorithm>

#include "bmp/bmplayout.h"

namespace BmpTool {

bool UncompressedRows(const std::string& head, TPixelSpan& span)
{
    namespace Layout = Image::BmpLayout;
    const Layout::TPageHead page =
        Layout::ReadPageHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), true);
    // Form() and the row layout are consulted only for a readable page. On false, `span` keeps
    // what the caller put in it.
    if (!page.FileIsReadable() || !page.Form().paddedRows || page.layout.pixelDataOffset < 0)
        return false;
    span.offset = page.layout.pixelDataOffset;
    span.stride = page.rows.stride;
    span.rows = page.rows.height;
    return true;
}

uint64_t RunLengthCodesBound(uint64_t width, uint64_t height)
{
    const uint64_t codeBytes = 2;
    // For 3 x 2 pixels this is 12 + 4 + 2 = 18 bytes. Sides up to 2^31 - 1 cannot overflow the 64
    // bits.
    return codeBytes * width * height + codeBytes * height + codeBytes;
}

TPageReach BmpPageReach(const std::string& head, uint64_t pixelBudget)
{
    namespace Layout = Image::BmpLayout;
    TPageReach reach;
    const Layout::TPageHead page =
        Layout::ReadPageHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), true);
    if (page.reading == Layout::HR_ImpossibleSize) {
        // Width and height stay 0 on this return and the next, as no usable size was read.
        reach.bytes = page.BytesNeeded();
        return reach;
    }
    if (page.reading != Layout::HR_Decoded) {
        reach.bytes = head.size() + 1;
        return reach;
    }
    // A header that runs into the pixel data would place the palette anywhere,
    // even gigabytes on: such a page is no page.
    const int64_t pixelsAt = page.layout.pixelDataOffset;
    // Set before the offset is tested, so that the early return still covers the headers.
    reach.bytes = page.BytesNeeded();
    if (pixelsAt < page.layout.headersEnd) return reach;
    reach.bytes = std::max<uint64_t>(reach.bytes, uint64_t(page.layout.TableEnd()));

    // A negative width becomes 0; converted as it is, it would turn into a huge unsigned number.
    reach.width = page.header.width > 0 ? uint64_t(page.header.width) : 0;
    reach.height = uint64_t(page.height);
    if (!page.FileIsReadable()) return reach;
    // A page of exactly `pixelBudget` pixels still passes.
    reach.overBudget = pixelBudget != 0 && reach.width * reach.height > pixelBudget;
    if (reach.overBudget) return reach;
    const uint64_t pixels = Layout::IsRunLength(page.format)
                                ? RunLengthCodesBound(reach.width, reach.height)
                                : uint64_t(page.rows.stride) * reach.height;
    // The larger end wins: with a palette ending at byte 1078 and 4 bytes of rows at 54, the reach
    // stays 1078, not 58.
    reach.bytes = std::max(reach.bytes, uint64_t(pixelsAt) + pixels);
    return reach;
}

}  // namespace BmpTool
