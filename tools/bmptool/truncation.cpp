// What is wrong with a BMP file that the module refused as not valid, from the
// module's layout of the page: where its bytes end short, or which field is wrong.
#include "truncation.h"

#include <algorithm>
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
    const uint64_t infoStart = uint64_t(Layout::FileHeaderBytes);
    if (length < infoStart) return cut("the file header ends", infoStart);
    // Of the file's first `length` bytes, `head` holds those read here.
    const Layout::TPageHead page = Layout::ReadPageHead(reinterpret_cast<const uint8_t*>(head.data()),
                                                        std::min<uint64_t>(length, head.size()), true);
    // The header's size field says how much more of it is read.
    if (page.reading == Layout::HR_SizeFieldShort)
        return cut("the info header ends", page.BytesNeeded());
    if (page.reading == Layout::HR_HeaderShort) {
        if (length < page.BytesNeeded()) return cut("the info header ends", page.BytesNeeded());
        return "";
    }
    if (page.reading == Layout::HR_ImpossibleSize)
        return "the info header size is " + std::to_string(page.headerSize) + ", not 12 or 16 and more";
    const Layout::TInfoHeader& header = page.header;
    const uint32_t headerSize = page.headerSize;
    // The field is unsigned on disk; the module takes it as signed, so that offsets of
    // 2^31 and more are beyond what it reads.
    const uint32_t pixelsAt = page.pixelDataOffsetField;
    const Layout::TPageLayout& layout = page.layout;
    if (uint64_t(layout.headerEnd) > length)
        return "the info header of " + std::to_string(headerSize) +
               " bytes reaches past the end of the file at byte " + std::to_string(length);
    if (Layout::PixelsInsideHeaders(layout))
        return "the pixel data at byte " + std::to_string(pixelsAt) +
               " begins inside the headers, which end at byte " + std::to_string(layout.headersEnd);
    const Image::TBmpPixelFormat format = page.format;
    if (Layout::HasPalette(format) && !Layout::HasIndexablePalette(header.bitCount))
        return "the bit count " + std::to_string(header.bitCount) +
               " is too large for a run-length page's palette";
    if (layout.entryCount > 0 && length < uint64_t(layout.TableEnd()))
        return cut(Layout::HasMasks(format) ? "the bit masks end" : "the palette ends",
                   uint64_t(layout.TableEnd()));

    // Pages past the size limit, and forms the module does not decode, are refused
    // with other keys before their sides are looked at.
    if (!page.Form().inFile || !Layout::WithinFileSizeLimit(header.width, page.height)) return "";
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
    const uint64_t pixelsEnd = uint64_t(pixelsAt) + page.rows.Span();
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
