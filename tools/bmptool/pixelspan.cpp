// The rows of an uncompressed BMP file from its headers, by the module's layout.
#include "pixelspan.h"

#include <algorithm>

#include "bmp/bmplayout.h"

namespace BmpTool {

bool UncompressedRows(const std::string& head, TPixelSpan& span)
{
    namespace Layout = Image::BmpLayout;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(head.data());
    const size_t infoStart = size_t(Layout::FileHeaderBytes);
    if (head.size() < infoStart + 4) return false;
    const uint32_t headerSize = Layout::LittleEndian32(bytes + infoStart + Layout::HeaderSizeField);
    if (!Layout::IsPossibleHeaderSize(headerSize)) return false;
    const uint32_t headerRead = Layout::HeaderBytesRead(headerSize);
    if (head.size() < infoStart + headerRead) return false;
    const Layout::TInfoHeader header = Layout::DecodeInfoHeader(bytes + infoStart, headerRead);
    const Image::TBmpPixelFormat format = Layout::PixelFormatOf(header.bitCount, header.compression);
    const int64_t width = header.width;
    const int64_t height = header.height < 0 ? -int64_t(header.height) : int64_t(header.height);
    const int64_t offset = int32_t(Layout::LittleEndian32(bytes + Layout::PixelDataOffsetField));
    if (!Layout::StoredFormOf(format).paddedRows || width <= 0 || height <= 0 ||
        width > Layout::MaxImageSide || height > Layout::MaxImageSide || offset < 0)
        return false;
    span.offset = offset;
    span.stride = Layout::RowStride(header.bitCount, width);
    span.rows = height;
    return true;
}

uint64_t RunLengthCodesBound(uint64_t width, uint64_t height)
{
    const uint64_t codeBytes = 2;
    return codeBytes * width * height + codeBytes * height + codeBytes;
}

TPageReach BmpPageReach(const std::string& head, uint64_t pixelBudget)
{
    namespace Layout = Image::BmpLayout;
    TPageReach reach;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(head.data());
    const uint64_t infoStart = uint64_t(Layout::FileHeaderBytes);
    reach.bytes = head.size() + 1;
    if (head.size() < infoStart + 4) return reach;
    const uint32_t headerSize = Layout::LittleEndian32(bytes + infoStart + Layout::HeaderSizeField);
    reach.bytes = infoStart + 4;
    if (!Layout::IsPossibleHeaderSize(headerSize)) return reach;
    const uint64_t headersEnd = infoStart + Layout::HeaderBytesRead(headerSize);
    reach.bytes = head.size() + 1;
    if (head.size() < headersEnd) return reach;
    const Layout::TInfoHeader header =
        Layout::DecodeInfoHeader(bytes + infoStart, uint32_t(headersEnd - infoStart));
    const int64_t pixelsAt = int32_t(Layout::LittleEndian32(bytes + Layout::PixelDataOffsetField));
    const Layout::TBmpLayout layout = Layout::LayoutOf(header, true, pixelsAt);
    // A header that runs into the pixel data would place the palette anywhere,
    // even gigabytes on: such a page is no page.
    reach.bytes = headersEnd;
    if (pixelsAt < layout.headerEnd) return reach;
    reach.bytes = std::max<uint64_t>(headersEnd, uint64_t(layout.TableEnd()));

    const Image::TBmpPixelFormat format = Layout::PixelFormatOf(header.bitCount, header.compression);
    reach.width = header.width > 0 ? uint64_t(header.width) : 0;
    reach.height = header.height < 0 ? uint64_t(-int64_t(header.height)) : uint64_t(header.height);
    if (!Layout::StoredFormOf(format).inFile || reach.width == 0 || reach.height == 0 ||
        reach.width > uint64_t(Layout::MaxImageSide) || reach.height > uint64_t(Layout::MaxImageSide))
        return reach;
    reach.overBudget = pixelBudget != 0 && reach.width * reach.height > pixelBudget;
    if (reach.overBudget) return reach;
    const uint64_t pixels =
        Layout::IsRunLength(format)
            ? RunLengthCodesBound(reach.width, reach.height)
            : uint64_t(Layout::RowStride(header.bitCount, int64_t(reach.width))) * reach.height;
    reach.bytes = std::max(reach.bytes, uint64_t(pixelsAt) + pixels);
    return reach;
}

}  // namespace BmpTool
