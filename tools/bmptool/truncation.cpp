// What is wrong with a BMP file that the module refused as not valid, from the
// module's layout of the page: where its bytes end short, or which field is wrong.
#include "truncation.h"

#include <cstdint>

#include "bmp/bmplayout.h"
#include "quarn/errors.h"
#include "toolerror.h"

namespace BmpTool {

namespace {

namespace Layout = Image::BmpLayout;

// Why the module refuses a page whose headers are all there, in the order in
// which it looks: a side of 0 or a negative width.
std::string SideDetail(const Layout::TInfoHeader& header)
{
    std::string detail;
    auto add = [&](const std::string& part) { detail += (detail.empty() ? "" : " and ") + part; };
    if (header.width < 0) add("the width is negative (" + std::to_string(header.width) + ")");
    if (header.width == 0) add("the width is 0");
    if (header.height == 0) add("the height is 0");
    return detail;
}

}  // namespace

std::string BmpRefusalDetail(const std::string& head, uint64_t length)
{
    auto cut = [&](const char* part, uint64_t needed) {
        return std::string(part) + " at byte " + std::to_string(length) + ", " + std::to_string(needed) +
               " needed";
    };
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(head.data());
    const uint64_t infoStart = uint64_t(Layout::FileHeaderBytes);
    if (length < infoStart) return cut("the file header ends", infoStart);
    // The header's size field says how much more of it is read.
    if (length < infoStart + 4 || head.size() < infoStart + 4)
        return cut("the info header ends", infoStart + 4);
    const uint32_t headerSize = Layout::LittleEndian32(bytes + infoStart + Layout::HeaderSizeField);
    if (!Layout::IsPossibleHeaderSize(headerSize))
        return "the info header size is " + std::to_string(headerSize) + ", not 12 or 16 and more";
    const uint32_t headerRead = Layout::HeaderBytesRead(headerSize);
    if (length < infoStart + headerRead) return cut("the info header ends", infoStart + headerRead);
    if (head.size() < infoStart + headerRead) return "";

    const Layout::TInfoHeader header = Layout::DecodeInfoHeader(bytes + infoStart, headerRead);
    // The field is unsigned on disk; the module takes it as signed, so that offsets of
    // 2^31 and more are beyond what it reads.
    const uint32_t pixelsAt = Layout::LittleEndian32(bytes + Layout::PixelDataOffsetField);
    const Layout::TPageLayout layout = Layout::LayoutOf(header, true, int32_t(pixelsAt));
    if (uint64_t(layout.headerEnd) > length)
        return "the info header of " + std::to_string(headerSize) +
               " bytes reaches past the end of the file at byte " + std::to_string(length);
    if (Layout::PixelsInsideHeaders(layout))
        return "the pixel data at byte " + std::to_string(pixelsAt) +
               " begins inside the headers, which end at byte " + std::to_string(layout.headersEnd);
    const Image::TBmpPixelFormat format = Layout::PixelFormatOf(header.bitCount, header.compression);
    if (Layout::HasPalette(format) && !Layout::HasIndexablePalette(header.bitCount))
        return "the bit count " + std::to_string(header.bitCount) +
               " is too large for a run-length page's palette";
    if (layout.entryCount > 0 && length < uint64_t(layout.TableEnd()))
        return cut(Layout::HasMasks(format) ? "the bit masks end" : "the palette ends",
                   uint64_t(layout.TableEnd()));

    // Pages past the size limit, and forms the module does not decode, are refused
    // with other keys before their sides are looked at.
    const int64_t width = header.width;
    const int64_t height = header.height < 0 ? -int64_t(header.height) : int64_t(header.height);
    if (!Layout::StoredFormOf(format).inFile || width > Layout::MaxImageSide ||
        height > Layout::MaxImageSide)
        return "";
    const std::string sides = SideDetail(header);
    if (!sides.empty()) return sides;
    if (pixelsAt >= length)
        return "the file ends at byte " + std::to_string(length) + ", before the pixel data at byte " +
               std::to_string(pixelsAt);
    if (pixelsAt > uint32_t(INT32_MAX))
        return "the pixel data at byte " + std::to_string(pixelsAt) + " lies past byte " +
               std::to_string(INT32_MAX) + ", the last at which it is read";
    // Run-length data has no length of its own: a page that ends early decodes.
    if (Layout::IsRunLength(format)) return "";
    const uint64_t pixelsEnd =
        uint64_t(pixelsAt) + Layout::StoredRowsSpan(header.bitCount, uint64_t(width), uint64_t(height));
    if (length < pixelsEnd) return cut("the pixel data ends", pixelsEnd);
    return "";
}

std::string DescribeReadError(const std::exception& error, CInput& input, bool dib)
{
    std::string detail;
    auto* check = dynamic_cast<const Qrn::CCheckException*>(&error);
    if (!dib && check && check->GetKey() == "ERR_IMAGE_INVALID_IMAGE_FILE" &&
        check->GetParam(1) == Qrn::CUnicodeString::FromFileName(input.Name())) {
        try {
            if (input.Content() == TContent::Bmp)
                detail = BmpRefusalDetail(input.Head(RefusalHeadBytes), input.Length());
        } catch (const Qrn::CCheckException&) {
            // An input that cannot be measured again is reported as the module saw it.
        }
    }
    return DescribeError(error, input.Name(), detail);
}

}  // namespace BmpTool
