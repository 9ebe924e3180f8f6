// Where a refused BMP file ends short, from the module's layout of the page.
#include "truncation.h"

#include "bmp/bmplayout.h"
#include "quarn/errors.h"
#include "toolerror.h"

namespace BmpTool {

std::string BmpShortfall(const std::string& head, uint64_t length)
{
    namespace Layout = Image::BmpLayout;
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
    if (!Layout::IsPossibleHeaderSize(headerSize)) return "";
    const uint32_t headerRead = Layout::HeaderBytesRead(headerSize);
    if (length < infoStart + headerRead) return cut("the info header ends", infoStart + headerRead);
    if (head.size() < infoStart + headerRead) return "";

    const Layout::TInfoHeader header = Layout::DecodeInfoHeader(bytes + infoStart, headerRead);
    const int64_t pixelsAt = int32_t(Layout::LittleEndian32(bytes + Layout::PixelDataOffsetField));
    const Layout::TBmpLayout layout = Layout::LayoutOf(header, true, pixelsAt);
    const Image::TBmpPixelFormat format = Layout::PixelFormatOf(header.bitCount, header.compression);
    if (layout.entryCount > 0 && length < uint64_t(layout.TableEnd()))
        return cut(Layout::HasMasks(format) ? "the bit masks end" : "the palette ends",
                   uint64_t(layout.TableEnd()));

    // Pages past the size limit, and forms the module does not decode, are refused
    // before their pixels are looked at.
    const int64_t width = header.width;
    const int64_t height = header.height < 0 ? -int64_t(header.height) : int64_t(header.height);
    const bool decoded = Layout::StoredFormOf(format).inFile;
    if (!decoded || width <= 0 || height == 0 || width > Layout::MaxImageSide ||
        height > Layout::MaxImageSide || pixelsAt < 0)
        return "";
    if (uint64_t(pixelsAt) >= length)
        return "the file ends at byte " + std::to_string(length) + ", before the pixel data at byte " +
               std::to_string(pixelsAt);
    // Run-length data has no length of its own: a page that ends early decodes.
    if (Layout::IsRunLength(format)) return "";
    const uint64_t pixelsEnd =
        uint64_t(pixelsAt) + Layout::StoredRowsSpan(header.bitCount, uint64_t(width), uint64_t(height));
    if (length < pixelsEnd) return cut("the pixel data ends", pixelsEnd);
    return "";
}

std::string DescribeReadError(const std::exception& error, CInput& input, bool dib)
{
    std::string shortfall;
    auto* check = dynamic_cast<const Qrn::CCheckException*>(&error);
    if (!dib && check && check->GetKey() == "ERR_IMAGE_INVALID_IMAGE_FILE" &&
        check->GetParam(1) == Qrn::CUnicodeString::FromFileName(input.Name())) {
        try {
            if (input.Content() == TContent::Bmp)
                shortfall = BmpShortfall(input.Head(ShortfallHeadBytes), input.Length());
        } catch (const Qrn::CCheckException&) {
            // An input that cannot be measured again is reported as the module saw it.
        }
    }
    return DescribeError(error, input.Name(), shortfall);
}

}  // namespace BmpTool
