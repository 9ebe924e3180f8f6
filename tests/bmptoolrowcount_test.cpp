// The rows of a BMP file counted by the bytes that the module reads of its pixel
// array through the tool's descriptor files, for bmptool's progress line, and how
// far a page reaches into its file, for inputs that are read as they come.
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

// How far a page reaches into its file, for an input read as it comes: its rows
// padded, or two bytes a pixel and a row of run-length codes; a page refused from
// its headers reaches no further than its headers and palette.
TEST(BmpToolRowCount, PagesReachAsFarAsTheirHeadersSay)
{
    BmpDescription rle;
    rle.width = rle.height = 16;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.palette = GrayPalette(256);
    rle.pixelData = {0, 1};
    BmpDescription inside = Page(8, 8, 24);
    inside.pixelOffsetOverride = 10;
    BmpDescription wide = Page(40000, 1, 24);
    BmpDescription noHeader = Page(8, 8, 24);
    noHeader.headerSize = 0;
    struct Case {
        const char* name;
        BmpDescription page;
        uint64_t budget;
        uint64_t bytes;
        bool overBudget;
    } cases[] = {
        // 54 header bytes, 1024 of palette, five rows of 7 bytes padded to 8.
        {"8-bit rows", Page(7, 5, 8), 0, 1078 + 5 * 8, false},
        // 1078 bytes before the codes, then 2 * 256 + 2 * 16 + 2.
        {"run-length", rle, 0, 1078 + 546, false},
        {"pixels inside the headers", inside, 0, 54, false},
        {"wider than the module reads", wide, 0, 54, false},
        {"impossible header size", noHeader, 0, 18, false},
        {"over the budget", Page(11, 10, 8), 100, 1078, true},
        {"within the budget", Page(10, 10, 8), 100, 1078 + 10 * 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpTool::TPageReach reach = BmpTool::BmpPageReach(Head(BuildBmpFile(c.page)), c.budget);
        EXPECT_EQ(reach.bytes, c.bytes);
        EXPECT_EQ(reach.overBudget, c.overBudget);
    }
    // Too few bytes to say: one more is needed.
    const Bytes cut = BuildBmpFile(Page(4, 2, 24));
    EXPECT_EQ(BmpTool::BmpPageReach(std::string(cut.begin(), cut.begin() + 20), 0).bytes, 21u);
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
