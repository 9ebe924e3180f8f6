// The rows of a BMP file counted by the bytes that the module reads of its pixel
// array through the tool's descriptor files, for bmptool's progress line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tools/bmptool/descriptorfile.h"
#include "image/imagefile.h"
#include "tools/bmptool/pixelspan.h"
#include "tools/bmptool/rowprogress.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"

using namespace TestSupport;

namespace {

BmpDescription Page(int32_t width, int32_t height, uint16_t bitCount)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = bitCount;
    if (bitCount <= 8) d.palette = GrayPalette(1 << bitCount);
    const size_t bytes = (size_t(width) * bitCount + 7) / 8;
    for (int32_t y = 0; y < height; ++y) d.rows.push_back(Bytes(bytes, uint8_t(y * 7)));
    return d;
}

std::string Head(const Bytes& file)
{
    return std::string(file.begin(), file.begin() + std::min(file.size(), BmpTool::PixelSpanHeadBytes));
}

}  // namespace

// Uncompressed forms give the span that the file's rows fill to its end; run-length
// data and pages the module refuses give none.
TEST(BmpToolRowCount, UncompressedRowsSpanThePixelArray)
{
    BmpDescription topDown = Page(7, 5, 8);
    topDown.topDown = true;
    BmpDescription core = Page(33, 4, 1);
    core.headerSize = 12;
    BmpDescription masks = Page(5, 3, 16);
    masks.compression = 3;
    masks.hasMasks = true;
    masks.redMask = 0xF800, masks.greenMask = 0x07E0, masks.blueMask = 0x001F;
    BmpDescription v5 = Page(3000, 200, 24);
    v5.headerSize = 124;
    struct Case {
        const char* name;
        BmpDescription page;
        int64_t stride;
    } cases[] = {{"8-bit top-down", topDown, 8},
                 {"1-bit core header", core, 8},
                 {"16-bit bit fields", masks, 12},
                 {"24-bit v5 header", v5, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = BuildBmpFile(c.page);
        BmpTool::TPixelSpan span;
        ASSERT_TRUE(BmpTool::UncompressedRows(Head(file), span));
        EXPECT_EQ(span.stride, c.stride);
        EXPECT_EQ(span.rows, c.page.height);
        EXPECT_EQ(span.offset + span.stride * span.rows, int64_t(file.size()));
    }

    BmpDescription rle;
    rle.width = 4;
    rle.height = 2;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.palette = GrayPalette(256);
    rle.pixelData = {0, 1};
    BmpDescription empty = Page(4, 1, 24);
    empty.height = 0;
    empty.rows.clear();
    BmpTool::TPixelSpan span;
    const Bytes cut = BuildBmpFile(Page(4, 2, 24));
    EXPECT_FALSE(BmpTool::UncompressedRows(Head(BuildBmpFile(rle)), span));
    EXPECT_FALSE(BmpTool::UncompressedRows(Head(BuildBmpFile(empty)), span));
    EXPECT_FALSE(BmpTool::UncompressedRows(std::string(cut.begin(), cut.begin() + 20), span));
}

// The module reads the headers and then the rows, bottom-up files from their end,
// a block at a time: the count starts at none once the headers are read and
// reaches every row, no more, when all are decoded.
TEST(BmpToolRowCount, ModuleReadsAreCountedAsRows)
{
    BmpDescription narrow = Page(32, 3000, 1);
    BmpDescription topDown = Page(3000, 200, 24);
    topDown.topDown = true;
    struct Case {
        const char* name;
        BmpDescription page;
    } cases[] = {{"1-bit bottom-up", narrow}, {"24-bit top-down, several blocks", topDown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTempFile(std::string("rowcount-") + c.name + ".bmp", BuildBmpFile(c.page));
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        {
            BmpTool::CRowProgress progress;
            BmpTool::TPixelSpan span;
            const Bytes file = ReadWholeFile(path);
            ASSERT_TRUE(BmpTool::UncompressedRows(Head(file), span));
            progress.Begin(BmpTool::CRowProgress::Reading, span.rows);
            BmpTool::CPixelBytesCount count(progress, span.offset, span.stride);
            Qrn::CPtr<Image::IFileSource> source =
                BmpTool::NewDescriptorSource(fd, Qrn::CUnicodeString::FromUtf8(path), &count);
            Qrn::CPtr<Image::IImageFile> opened = LoadedBmpFormat()->OpenImageFile(source.Get());
            EXPECT_EQ(progress.Describe(), "reading, rows 0/" + std::to_string(c.page.height));
            Qrn::CPtr<Image::IImage> image = opened->OpenImagePage(0);
            Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
            for (int32_t y = 0; y < c.page.height; ++y) {
                if (auto rle = Qrn::DynamicCast<Image::IRLEImageReader>(reader)) {
                    rle->GetRow(y);
                    rle->ReleaseRow(y);
                } else {
                    auto rgb = Qrn::CheckedCast<Image::IRGBImageReader>(reader);
                    rgb->GetRow(y);
                    rgb->ReleaseRow(y);
                }
            }
            EXPECT_EQ(progress.Describe(),
                      "reading, rows " + std::to_string(c.page.height) + "/" + std::to_string(c.page.height));
        }
        ::close(fd);
    }
}
