// Pages at the size limit, 32512 x 32512 pixels, whose files hold little data:
// opening them ends in a full image or in a clear error, and neither takes the
// machine's memory. The pages that the module fills row by row itself (run-length
// data) decode in full; the pages pulled through the row sources stop at the
// first row that the file does not hold.
//
// What they cost is bounded by the host: an RGB or gray page is one block of
// width x height pixels, reserved when the image is created but touched only
// where rows are written, and a black-and-white page holds each row's strokes.
// The fixtures use the kinds that cost least where rows are written: no case
// here paints or fills a page of gigabytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "bmp/bmplayout.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::BmpDescription;
using TestSupport::Bytes;

namespace {

const int32_t Side = BmpLayout::MaxImageSide;

// A page of Side x Side pixels whose file holds `dataBytes` bytes of pixel data.
BmpDescription LimitPage(uint16_t bitCount, uint32_t compression, std::vector<TestSupport::PaletteEntry> palette,
                         const Bytes& data)
{
    BmpDescription d;
    d.width = Side;
    d.height = Side;
    d.bitCount = bitCount;
    d.compression = compression;
    d.palette = palette;
    d.colorsUsed = uint32_t(palette.size());
    d.pixelData = data;
    return d;
}

class LimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        format = TestSupport::LoadedBmpFormat();
        ASSERT_TRUE(format);
    }

    std::string Path(const std::string& tag, const BmpDescription& d)
    {
        return TestSupport::WriteTempFile("limits_" + tag + ".bmp", TestSupport::BuildBmpFile(d));
    }

    // Opens the page; a failure must be the file's own error (the data ends) or
    // the host running out of memory for the page, nothing else.
    void ExpectClearError(const std::string& path)
    {
        CPtr<IImageFile> file = format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
        CPtr<IImageInfo> info = file->GetImageInfo(0);
        EXPECT_EQ(Side, info->GetWidth());
        EXPECT_EQ(Side, info->GetHeight());
        try {
            CPtr<IImage> image = file->OpenImagePage(0);
            ADD_FAILURE() << "a page without its data opened";
        } catch (const Qrn::CCheckException& e) {
            EXPECT_EQ("ERR_IMAGE_INVALID_IMAGE_FILE", e.GetKey());
            EXPECT_EQ(Qrn::CUnicodeString::FromUtf8(path), e.GetParam(1));
        } catch (const Qrn::CMemoryException&) {
            // A machine that cannot reserve the page says so.
        }
    }

    CPtr<IBmpImageFileFormat> format;
};

// Pages pulled through the row sources, with less data than they need.
struct ShortPageCase {
    const char* name;
    BmpDescription description;
};

void PrintTo(const ShortPageCase& c, std::ostream* os)
{
    *os << c.name;
}

BmpDescription TopDown(BmpDescription d)
{
    d.topDown = true;
    return d;
}

std::vector<ShortPageCase> ShortPageCases()
{
    const Bytes rgbRow(Side * 3, 0x80);
    Bytes sixRgbRows;
    for (int i = 0; i < 6; ++i) sixRgbRows.insert(sixRgbRows.end(), rgbRow.begin(), rgbRow.end());
    return {
        // Bottom-up, the first row the host asks for is the last one stored.
        {"Rgb24OneRow", LimitPage(24, 0, {}, rgbRow)},
        {"Palette8GrayOneRow", LimitPage(8, 0, TestSupport::GrayPalette(256), Bytes(Side, 7))},
        {"Palette1BlackWhiteOneRow", LimitPage(1, 0, TestSupport::BlackWhitePalette(), Bytes(Side / 8, 0x0F))},
        // Top-down, the data holds the first rows: one, or more than the row
        // source reads at once, so that the host's page is created and its first
        // rows written before the data ends.
        {"Rgb24TopDownOneRow", TopDown(LimitPage(24, 0, {}, rgbRow))},
        {"Rgb24TopDownSixRows", TopDown(LimitPage(24, 0, {}, sixRgbRows))},
    };
}

class LimitsShortPageTest : public LimitsTest, public ::testing::WithParamInterface<ShortPageCase> {};

TEST_P(LimitsShortPageTest, EndsInAClearError)
{
    ExpectClearError(Path(GetParam().name, GetParam().description));
}

INSTANTIATE_TEST_SUITE_P(AtTheSizeLimit, LimitsShortPageTest, ::testing::ValuesIn(ShortPageCases()),
                         [](const ::testing::TestParamInfo<ShortPageCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LimitsTest, Rle8PageWithFewCodesDecodesInFull)
{
    // A run of 100 white pixels and the end of the data: every other pixel is
    // palette entry 0, black.
    Bytes codes = {100, 1};
    std::string path = Path("rle8", LimitPage(8, 1, TestSupport::BlackWhitePalette(), codes));
    CPtr<IImageFile> file = format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
    CPtr<IImage> image = file->OpenImagePage(0);
    ASSERT_EQ(IT_BlackWhite, image->GetImageType());
    CPtr<IRLEImageReader> reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
    // The first decoded row is the bottom one.
    const CRleStroke* bottom = reader->GetRow(Side - 1);
    EXPECT_EQ(100, bottom[0].start);
    EXPECT_EQ(Side, bottom[0].end);
    EXPECT_TRUE(IsRleTerminator(bottom[1]));
    reader->ReleaseRow(Side - 1);
    for (int32_t row : {0, Side / 2, Side - 2}) {
        const CRleStroke* strokes = reader->GetRow(row);
        EXPECT_EQ(0, strokes[0].start) << "row " << row;
        EXPECT_EQ(Side, strokes[0].end) << "row " << row;
        EXPECT_TRUE(IsRleTerminator(strokes[1])) << "row " << row;
        reader->ReleaseRow(row);
    }
}

}  // namespace
