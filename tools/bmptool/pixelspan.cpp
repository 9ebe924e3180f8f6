// The rows of an uncompressed BMP file from its headers, by the module's layout.
#include "pixelspan.h"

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

}  // namespace BmpTool
