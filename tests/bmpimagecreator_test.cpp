// Tests of the conversion chains and image kinds, and of images built from DIBs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmperrorsources.h"
#include "bmpdibimage.h"
#include "bmpimagecreator.h"
#include "bmpimageinfo.h"
#include "image/imageservices.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/quarnerrors.h"
#include "support/readingfixtures.h"
#include "support/teststreams.h"

using namespace Image;
using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::DecodedImage;

namespace {

// Expected keys of raised checks. The first covers impossible sizes, rows too wide for the host
// and data that ends early; the second covers pixel forms that are recognised but not decoded,
// such as JPEG or 2 bits a pixel.
const char* const InvalidFile = "ERR_IMAGE_INVALID_IMAGE_FILE";
const char* const UnsupportedFormat = "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT";

// Joins the rows in the order of the description and adds no padding, because
// CreateImageFromStream takes rows without the fill bytes of a DIB. A 24-bit row of 2 pixels is 6
// bytes here, though it takes 8 in a DIB.
Bytes Flat(const BmpDescription& d)
{
    Bytes flat;
    for (const Bytes& row : d.rows) flat.insert(flat.end(), row.begin(), row.end());
    return flat;
}

// A header of width x height for `bitCount` bits and `compression`, with a
// palette or masks as the description gives, and no pixels.
Bytes HeaderOnly(BmpDescription d)
{
    // The description came in by value, so dropping its rows leaves the caller's object as it was.
    // Four zero bytes stand where the pixel rows would be.
    d.rows.clear();
    d.pixelData = Bytes(4, 0);
    return TestSupport::BuildDib(d);
}

class BmpImageCreatorTest : public ::testing::Test {
protected:
    // Taken before the test body runs, so blocks that a test leaves behind show up as a difference
    // from this count.
    void SetUp() override { baseline = Qrn::GetLiveBlockCount(); }
    // The loading policy is global and outlives the test that sets it. Restoring it here rather
    // than in the test body also covers a body that stops early at a failed assertion.
    void TearDown() override { SetImageLoadingPolicy(ILP_Eager); }

    // Parses headers that start directly with the DIB header, hence the false for the parser. The
    // memory file is gone when this returns, so the result has to stand on its own. Tests may
    // change its fields afterwards to reach sizes that no real buffer could back.
    static Qrn::CPtr<CBmpImageInfo> ParseDib(const Bytes& dib)
    {
        Qrn::CMemoryFile file(1024);
        file.Write(dib.data(), uint32_t(dib.size()));
        Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
        ParseBmpHeaders(false, *info, file);
        return info;
    }

    int64_t baseline = 0;
};

// Width 7 is chosen for packed rows: 7 pixels take 7 bits at 1 bit a pixel and 28 bits at 4, so
// neither row ends on a byte boundary and the unused bits must not turn into pixels.
TEST_F(BmpImageCreatorTest, EachFormAndPaletteGetsItsChainAndImageKind)
{
    for (const TestSupport::NamedFixture& f : TestSupport::UncompressedFixtures(7, 3, false)) {
        SCOPED_TRACE(f.name);
        Qrn::CPtr<CBmpImageInfo> info = ParseDib(TestSupport::BuildDib(f.description));
        Qrn::CPtr<TestSupport::CVectorReadStream> rows = TestSupport::MakeVectorStream(Flat(f.description));
        Qrn::CPtr<IImage> image = CreateImageFromStream(*info, rows.Get());
        TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get()), TestSupport::ExpectedImage(f.description));
        // The host image describes itself with the page's information.
        EXPECT_EQ(image->GetImageInfo().Get(), static_cast<IImageInfo*>(info.Get()));
    }
}

TEST_F(BmpImageCreatorTest, ChainsOutliveTheCallUnderLazyLoading)
{
    // Must come before the image is created, since creation is where rows are either read at once
    // or left for later.
    SetImageLoadingPolicy(ILP_Lazy);
    for (const TestSupport::NamedFixture& f : TestSupport::UncompressedFixtures(5, 4, true)) {
        SCOPED_TRACE(f.name);
        // Declared outside the inner block on purpose. The test's own references to the
        // information and the row stream end with that block, so decoding works only if the image
        // and its chain hold references themselves.
        Qrn::CPtr<IImage> image;
        {
            Qrn::CPtr<CBmpImageInfo> info = ParseDib(TestSupport::BuildDib(f.description));
            Qrn::CPtr<TestSupport::CVectorReadStream> rows = TestSupport::MakeVectorStream(Flat(f.description));
            image = CreateImageFromStream(*info, rows.Get());
        }
        // Asks for the four rows out of order. The result must still match the expected image, so
        // a chain that only delivers rows from top to bottom has to be made to serve earlier ones
        // again.
        TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get(), {3, 1, 0, 2}),
                                     TestSupport::ExpectedImage(f.description));
    }
}

TEST_F(BmpImageCreatorTest, RgbRowsAreTakenUnchanged)
{
    BmpDescription d;
    d.width = 2;
    d.height = 1;
    d.rows = {Bytes{1, 2, 3, 4, 5, 6}};
    Qrn::CPtr<CBmpImageInfo> info = ParseDib(TestSupport::BuildDib(d));
    Qrn::CPtr<TestSupport::CVectorReadStream> rows = TestSupport::MakeVectorStream(d.rows[0]);
    Qrn::CPtr<IImage> image = CreateImageFromStream(*info, rows.Get());
    EXPECT_EQ(TestSupport::DecodeImage(image.Get()).rows[0], d.rows[0]);
    // Two pixels of three bytes make 6. A count of 8 would mean that the chain expects DIB padding
    // in the row stream.
    EXPECT_EQ(rows->BytesRead(), 6);
}

TEST_F(BmpImageCreatorTest, FormsWithoutRowConversionAreInternalErrors)
{
    for (TBmpPixelFormat format : {BPF_None, BPF_Rle4, BPF_Rle8, BPF_Jpeg, BPF_Png}) {
        SCOPED_TRACE(int(format));
        // The information is filled in by hand, because these forms have to reach
        // CreateImageFromStream directly. Width and height are valid and the stream has 16 bytes,
        // enough for 2 x 2 pixels of up to 4 bytes, so the pixel format is what causes the error.
        Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
        info->pixelFormat = format;
        info->width = 2;
        info->storedHeight = 2;
        Qrn::CPtr<TestSupport::CVectorReadStream> rows = TestSupport::MakeVectorStream(Bytes(16, 0));
        EXPECT_TRUE(TestSupport::RaisesInternal([&] { CreateImageFromStream(*info, rows.Get()); },
                                                Image::BmpErrorSource::ImageCreator, 146));
    }
}

TEST_F(BmpImageCreatorTest, ShortRowDataIsAnInvalidFileOfTheStream)
{
    BmpDescription d = TestSupport::UncompressedFixture("8-bit gray", 4, 3, false);
    Qrn::CPtr<CBmpImageInfo> info = ParseDib(TestSupport::BuildDib(d));
    // The image needs 4 x 3 = 12 bytes but the stream is limited to 10, so it ends inside the
    // third row, which starts at byte 8. The error is expected from creation itself, with no
    // decoding call, and must carry the stream's name.
    Qrn::CPtr<TestSupport::CVectorReadStream> rows = TestSupport::MakeVectorStream(Flat(d), 10, L"short.bmp");
    EXPECT_TRUE(TestSupport::RaisesCheck([&] { CreateImageFromStream(*info, rows.Get()); }, InvalidFile, L"short.bmp",
                                         L"", L""));
}

TEST_F(BmpImageCreatorTest, RowsTooWideForTheHostAreRefusedBeforeAnyStreamIsBuilt)
{
    struct Case {
        const char* what;
        BmpDescription d;
        int32_t width;
    };
    BmpDescription blackWhite;
    blackWhite.bitCount = 1;
    blackWhite.palette = TestSupport::BlackWhitePalette();
    BmpDescription color = blackWhite;
    color.palette = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    BmpDescription gray8;
    gray8.bitCount = 8;
    gray8.palette = TestSupport::GrayPalette(256);
    BmpDescription rgb;
    BmpDescription masked;
    masked.bitCount = 16;
    // The limits are hit as closely as possible. Black and white stops at 32767 columns, so 32768
    // is the first width refused. For RGB rows 0x2AAAAAAB x 3 is 2147483649, just above the
    // largest signed 32-bit value 2147483647, while one pixel less gives 2147483646 and would fit.
    const Case cases[] = {
        {"black and white, 32768 wide", blackWhite, 32768},
        {"1-bit colour, RGB row beyond 32 bits", color, 0x2AAAAAAB},
        {"24-bit, RGB row beyond 32 bits", rgb, 0x2AAAAAAB},
        {"16-bit, RGB row beyond 32 bits", masked, 0x2AAAAAAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qrn::CPtr<CBmpImageInfo> info = ParseDib(HeaderOnly(c.d));
        // Patched after parsing, so that the check under test is the one in CreateImageFromStream
        // and no huge pixel buffer has to exist.
        info->width = c.width;
        Qrn::CPtr<TestSupport::CVectorReadStream> rows = TestSupport::MakeVectorStream(Bytes(16, 0), -1, L"wide.bmp");
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { CreateImageFromStream(*info, rows.Get()); }, InvalidFile,
                                             L"wide.bmp", L"", L""));
        // Shows that the width is judged before any row data is requested; the 16 bytes in the
        // stream could not fill such a row anyway.
        EXPECT_EQ(rows->ReadCalls(), 0);
    }
    // A gray image needs one byte a pixel: the same width is not refused.
    Qrn::CPtr<CBmpImageInfo> info = ParseDib(HeaderOnly(gray8));
    // 40000 lies above the 32767 columns allowed for black and white, which shows that the limit
    // belongs to that image kind and not to the host in general.
    info->width = 40000;
    Qrn::CPtr<TestSupport::CVectorReadStream> rows = TestSupport::MakeVectorStream(Bytes(40000, 0), -1, L"gray.bmp");
    Qrn::CPtr<IImage> image = CreateImageFromStream(*info, rows.Get());
    EXPECT_EQ(image->GetImageType(), IT_Gray);
}

TEST_F(BmpImageCreatorTest, DibPixelsFollowTheWholeHeaderAndItsPaletteOrMasks)
{
    for (const TestSupport::NamedFixture& f : TestSupport::UncompressedFixtures(6, 3, false)) {
        // BuildImageFromDIB gets a pointer without a length, so it must find the pixels from the
        // header size, the palette and the masks. Running the fixtures through six header sizes
        // catches a start computed from a fixed 40 bytes.
        for (uint32_t headerSize : {40u, 52u, 56u, 64u, 108u, 124u}) {
            BmpDescription d = f.description;
            d.headerSize = headerSize;
            // Masks either lie inside the header or follow it, and counting them twice or not at
            // all would shift the pixels by 12 bytes. Fixtures without masks keep the flag false
            // for all sizes.
            d.masksInHeader = d.hasMasks && TestSupport::MasksInsideHeaderOf(headerSize);
            SCOPED_TRACE(testing::Message() << f.name << ", header " << headerSize);
            Bytes dib = TestSupport::BuildDib(d);
            Qrn::CPtr<IImage> image = BuildImageFromDIB(dib.data(), 0, 0);
            TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get()), TestSupport::ExpectedImage(d));
        }
    }
}

TEST_F(BmpImageCreatorTest, DibPixelDataOffsets)
{
    // 24 bits after a 40-byte header: offset 40; 8 bits with 16 colours: 104; 16-bit
    // bit fields after a 40-byte header: 52; inside a 108-byte one: 108.
    struct Case {
        const char* what;
        BmpDescription d;
        size_t offset;
    };
    BmpDescription rgb;
    rgb.width = 1;
    rgb.rows = {Bytes{9, 8, 7}};
    BmpDescription indexed;
    indexed.width = 1;
    indexed.bitCount = 8;
    // A shortened palette: 40 + 16 x 4 = 104. Assuming the full 256 entries would put the pixels
    // at 40 + 1024 = 1064, far behind the end of this DIB.
    indexed.colorsUsed = 16;
    for (int i = 0; i < 16; ++i) {
        indexed.palette.push_back({uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 0});
    }
    indexed.rows = {Bytes{7}};
    BmpDescription fields;
    fields.width = 1;
    fields.bitCount = 16;
    fields.compression = 3;
    fields.hasMasks = true;
    fields.redMask = 0xF800;
    fields.greenMask = 0x07E0;
    fields.blueMask = 0x001F;
    // Little-endian 0xF81F: red and blue at their full 31 and green 0. Bytes taken from the masks
    // by a wrong offset would give another colour.
    fields.rows = {Bytes{0x1F, 0xF8}};
    BmpDescription fields108 = fields;
    fields108.headerSize = 108;
    fields108.masksInHeader = true;
    const Case cases[] = {
        {"24-bit", rgb, 40},
        {"8-bit, 16 colours", indexed, 104},
        {"bit fields after the header", fields, 52},
        {"bit fields inside the header", fields108, 108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dib = TestSupport::BuildDib(c.d);
        // Confirms the layout of the test data before the reader is judged by it. The rows hold 3,
        // 1 or 2 bytes and each is padded to 4, so the pixels begin exactly 4 bytes before the
        // end.
        ASSERT_EQ(dib.size(), c.offset + 4);
        Qrn::CPtr<IImage> image = BuildImageFromDIB(dib.data(), 0, 0);
        TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get()), TestSupport::ExpectedImage(c.d));
    }
}

TEST_F(BmpImageCreatorTest, DibResolutionsReplaceTheHeadersOnlyWhenBothAreGiven)
{
    struct Case {
        int32_t headerX, headerY;
        int32_t horizontal, vertical;
        int32_t dpiX, dpiY;
    };
    // Pixels per metre become dots per inch by the factor 0.0254: 3780 gives 96.01, so 96, and
    // 2835 gives 72.01, so 72. With 300 and 0 the result stays 96 x 72 and not 300 x 72, because a
    // single given value is ignored.
    const Case cases[] = {
        {3780, 2835, 300, 300, 300, 300}, {3780, 2835, 0, 0, 96, 72},       {3780, 2835, 300, 0, 96, 72},
        {3780, 2835, 0, 300, 96, 72},     {3780, 2835, 150, 600, 150, 600}, {0, 0, 0, 0, 0, 0},
        {0, 0, 72, 72, 72, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << " x " << c.vertical);
        BmpDescription d;
        d.xPelsPerMeter = c.headerX;
        d.yPelsPerMeter = c.headerY;
        d.rows = {Bytes{1, 2, 3}};
        Bytes dib = TestSupport::BuildDib(d);
        Qrn::CPtr<IImage> image = BuildImageFromDIB(dib.data(), c.horizontal, c.vertical);
        Qrn::CPtr<IImageInfo> info = image->GetImageInfo();
        EXPECT_EQ(info->GetHorizontalResolution(), c.dpiX);
        EXPECT_EQ(info->GetVerticalResolution(), c.dpiY);
    }
}

TEST_F(BmpImageCreatorTest, DibArgumentsAreCheckedFirst)
{
    // A valid DIB, so that in the calls below one argument alone is wrong. The differing numbers
    // 82, 83 and 84 tell which of the three checks raised the error.
    Bytes dib = TestSupport::BuildDib(BmpDescription{});
    EXPECT_TRUE(TestSupport::RaisesInternal([&] { BuildImageFromDIB(nullptr, 0, 0); },
                                            Image::BmpErrorSource::ImageCreator, 82));
    EXPECT_TRUE(TestSupport::RaisesInternal([&] { BuildImageFromDIB(dib.data(), -1, 0); },
                                            Image::BmpErrorSource::ImageCreator, 83));
    EXPECT_TRUE(TestSupport::RaisesInternal([&] { BuildImageFromDIB(dib.data(), 0, -1); },
                                            Image::BmpErrorSource::ImageCreator, 84));
}

TEST_F(BmpImageCreatorTest, DibsThatCannotBeReadAreRefused)
{
    struct Case {
        const char* what;
        BmpDescription d;
        int32_t width;  // patched into the header when not 0
        const char* key;
    };
    BmpDescription rgb;
    rgb.rows = {Bytes{1, 2, 3}};
    BmpDescription widthZero = rgb;
    widthZero.width = 0;
    widthZero.rows.clear();
    widthZero.pixelData = Bytes(4, 0);
    BmpDescription heightZero = widthZero;
    heightZero.width = 1;
    heightZero.height = 0;
    BmpDescription jpeg = widthZero;
    jpeg.width = 1;
    jpeg.compression = 4;
    BmpDescription png = jpeg;
    png.compression = 5;
    BmpDescription twoBits = jpeg;
    twoBits.compression = 0;
    twoBits.bitCount = 2;
    BmpDescription beyondWindow = jpeg;
    beyondWindow.compression = 0;
    beyondWindow.bitCount = 8;
    beyondWindow.headerSize = BmpLayout::LargestHeaderBytes + 1;  // its palette ends one byte past the window
    beyondWindow.palette = TestSupport::GrayPalette(256);
    BmpDescription hugeHeader = heightZero;
    hugeHeader.height = 1;
    // Here the header alone is larger than the window of bytes parsed, whereas in beyondWindow the
    // header fits and its 1024-byte palette crosses the end.
    hugeHeader.headerSize = BmpLayout::DibHeaderWindow + 1;
    BmpDescription blackWhite = heightZero;
    blackWhite.height = 1;
    blackWhite.bitCount = 1;
    blackWhite.palette = TestSupport::BlackWhitePalette();
    BmpDescription color1 = blackWhite;
    color1.palette = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    BmpDescription rgb32 = heightZero;
    rgb32.height = 1;
    rgb32.bitCount = 32;
    // The last two widths overflow in different places. A 1-bit row of 0x40000000 pixels is stored
    // in 134217728 bytes, which fits, but its RGB row would need three times the width. At 32
    // bits, 0x08000000 pixels are 2^32 bits, although the byte count 2^29 would fit.
    const Case cases[] = {
        {"width 0", widthZero, 0, InvalidFile},
        {"height 0", heightZero, 0, InvalidFile},
        {"negative width", heightZero, -3, InvalidFile},
        {"jpeg", jpeg, 0, UnsupportedFormat},
        {"png", png, 0, UnsupportedFormat},
        {"2 bits", twoBits, 0, UnsupportedFormat},
        {"header larger than the bytes parsed", hugeHeader, 0, InvalidFile},
        {"black and white wider than stroke columns", blackWhite, 32768, InvalidFile},
        {"1-bit colour row beyond 32-bit RGB rows", color1, 0x40000000, InvalidFile},
        {"32-bit row beyond 32-bit arithmetic", rgb32, 0x08000000, InvalidFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dib = TestSupport::BuildDib(c.d);
        if (c.width != 0) {
            // The width is the little-endian field at bytes 4 to 7, behind the header size. For -3
            // the bytes are FD FF FF FF. Patching keeps the builder from having to lay out rows of
            // such widths.
            for (int i = 0; i < 4; ++i) dib[4 + size_t(i)] = uint8_t(uint32_t(c.width) >> (8 * i));
        }
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { BuildImageFromDIB(dib.data(), 0, 0); }, c.key, L"", L"", L""));
    }
    // Headers whose palette reaches beyond the bytes parsed fail in the guarded
    // reads, with the memory file's own name.
    Bytes dib = TestSupport::BuildDib(beyondWindow);
    EXPECT_TRUE(TestSupport::RaisesCheck([&] { BuildImageFromDIB(dib.data(), 0, 0); }, InvalidFile));
    // A run-length DIB whose image size is 0 has codes that nothing bounds.
    BmpDescription rle = jpeg;
    rle.compression = 1;
    rle.bitCount = 8;
    rle.palette = TestSupport::GrayPalette(256);
    // Well-formed codes: a run of one pixel of index 5, then the end-of-bitmap mark. The refusal
    // therefore comes from the missing size and not from damaged data.
    rle.pixelData = {1, 5, 0, 1};
    dib = TestSupport::BuildDib(rle);
    EXPECT_TRUE(TestSupport::RaisesCheck([&] { BuildImageFromDIB(dib.data(), 0, 0); }, InvalidFile, L"", L"", L""));
}

TEST_F(BmpImageCreatorTest, WideDibsAreReadWithoutTheFileLimit)
{
    // 40000 pixels of 24 bits, and the widest black-and-white row strokes can hold.
    BmpDescription rgb;
    rgb.width = 40000;
    Bytes row;
    // The factor 7 is odd, so the byte values repeat only after 256 bytes, and rows read from a
    // shifted start or cut short do not match.
    for (int i = 0; i < 40000 * 3; ++i) row.push_back(uint8_t(i * 7));
    rgb.rows = {row};
    BmpDescription blackWhite;
    blackWhite.width = 32767;
    blackWhite.bitCount = 1;
    blackWhite.palette = TestSupport::BlackWhitePalette();
    std::vector<uint8_t> values;
    // Alternating pixels change colour at every column, which gives the longest list of strokes
    // for the width. As 32767 = 4095 x 8 + 7, the last byte also has one unused bit.
    for (int i = 0; i < 32767; ++i) values.push_back(uint8_t(i % 2));
    blackWhite.rows = {TestSupport::PackRow(values, 1)};
    for (const BmpDescription& d : {rgb, blackWhite}) {
        Bytes dib = TestSupport::BuildDib(d);
        Qrn::CPtr<IImage> image = BuildImageFromDIB(dib.data(), 0, 0);
        TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get()), TestSupport::ExpectedImage(d));
    }
}

TEST_F(BmpImageCreatorTest, AllocationFailuresWhileBuildingFromDibsLeakNothing)
{
    for (const TestSupport::NamedFixture& f : TestSupport::UncompressedFixtures(5, 3, false)) {
        SCOPED_TRACE(f.name);
        const Bytes dib = TestSupport::BuildDib(f.description);
        DecodedImage decoded;
        bool succeeded = false;
        // Lets the first allocation fail, then the second, and so on, until a run finishes without
        // reaching the failing one. That run is the complete one whose image is compared at the
        // end. The limit of 200 stops the loop if the failure point is always reached.
        for (int64_t failAt = 1; !succeeded; ++failAt) {
            ASSERT_LT(failAt, 200);
            Qrn::CFailingMemoryManager manager(failAt);
            {
                // The switch lasts for this block alone and ends before its manager does. The
                // image is released inside the block too, so the count below sees nothing that is
                // still in use.
                Qrn::CMemoryManagerSwitcher use(&manager);
                try {
                    Qrn::CPtr<IImage> image = BuildImageFromDIB(dib.data(), 0, 0);
                    decoded = TestSupport::DecodeImage(image.Get());
                } catch (const Qrn::CMemoryException&) {
                }
            }
            succeeded = !manager.HasFailed();
            ASSERT_EQ(Qrn::GetLiveBlockCount(), baseline) << "failing allocation " << failAt;
        }
        TestSupport::ExpectSameImage(decoded, TestSupport::ExpectedImage(f.description));
    }
}

}  // namespace
