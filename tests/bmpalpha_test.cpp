// Pages with alpha read through the loaded module, as BMP files and as DIBs, under
// both loading policies, from a host with RGBA images and from one without them:
// bit-field pages whose header holds an alpha mask (the 56-byte header, v4, v5)
// and alpha bit fields (four masks after a 40-byte header or inside a longer one),
// of 8-8-8-8, 10-10-10-2, 4-4-4-4, 5-5-5-1 and odd-width masks; and the pages that
// stay RGB: alpha 0 everywhere, an alpha mask of 0, and plain 32-bit pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmp/bmplayout.h"
#include "image/host.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"
#include "support/plainhost.h"
#include "support/readingfixtures.h"

using namespace Image;
using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::DecodedImage;

namespace {

// Builds 3 x 2 BMP pages from a table of masks and stored pixel values, reads them through the
// loaded format and compares the result with the colours the table gives. One table entry feeds
// both sides: Describe turns its masks and pixels into the bytes to read, Expected turns its
// colours into the image to find. The fixture reads the same bytes as a file and, without the file
// header, as a DIB, under each loading policy. The policy is shared state outside the fixture, so
// it is put back after each test. Another test checks the mask and pixel format that the page
// reports instead of its pixels.
struct Bgra {
    uint8_t blue, green, red, alpha;
};

// Six stored pixels, two rows of three, top row first, and what each reads as;
// `withAlpha` false: the page reads as RGB even where the host has RGBA images.
struct AlphaCase {
    // Also the source of the test's name and of the temporary file's name, so it must stay
    // distinct once punctuation and spaces have become underscores.
    const char* name;
    uint16_t bitCount;
    // 0 is plain RGB, 3 bit fields with three colour masks, 6 bit fields with an alpha mask as
    // well.
    uint32_t compression;
    uint32_t headerSize;
    uint32_t red, green, blue, alpha;
    // Whole pixel values before they are split into bytes; pixel x of row y is at 3 * y + x. A
    // 16-bit case uses the low 16 bits.
    uint32_t pixels[6];
    // Each field is scaled to 0..255 and rounded to nearest. In the 10-10-10-2 case 0xFFF80001 has
    // red 1023, green 512, blue 1 and alpha 3: 512 * 255 / 1023 = 127.6 gives 128, blue 0.25 gives
    // 0, red and alpha give 255.
    Bgra expected[6];
    // When false, the alpha values in `expected` are not compared, since Expected leaves them out.
    bool withAlpha;
};

// The entry whose alpha values scale to 0 sits just under the rounding limit: its largest alpha,
// 128 in 0x00800003, gives 128 * 255 / 65535 = 0.498, so 0, while 129 would already give 1 and
// make the page RGBA.
const AlphaCase Cases[] = {
    {"32-bit 8-8-8-8, v4 header",
     32,
     3,
     108,
     0x00FF0000,
     0x0000FF00,
     0x000000FF,
     0xFF000000,
     {0x80102030, 0x00FFFFFF, 0xFF000000, 0x7F00FF00, 0x01ABCDEF, 0xFEFFFFFF},
     {{48, 32, 16, 128},
      {255, 255, 255, 0},
      {0, 0, 0, 255},
      {0, 255, 0, 127},
      {239, 205, 171, 1},
      {255, 255, 255, 254}},
     true},
    {"32-bit 10-10-10-2, v5 header",
     32,
     3,
     124,
     0x3FF00000,
     0x000FFC00,
     0x000003FF,
     0xC0000000,
     {0xFFF80001, 0x401FF9FF, 0x92CAF3E8, 0x3FFFFFFF, 0xFFFFFFFF, 0x7FF00000},
     {{0, 128, 255, 255},
      {127, 255, 0, 85},
      {249, 174, 75, 170},
      {255, 255, 255, 0},
      {255, 255, 255, 255},
      {0, 0, 255, 85}},
     true},
    {"16-bit 4-4-4-4, 56-byte header",
     16,
     3,
     56,
     0x0F00,
     0x00F0,
     0x000F,
     0xF000,
     {0xF123, 0x0FFF, 0x8A5C, 0x1000, 0x7F0F, 0xFFFF},
     {{51, 34, 17, 255},
      {255, 255, 255, 0},
      {204, 85, 170, 136},
      {0, 0, 0, 17},
      {255, 0, 255, 119},
      {255, 255, 255, 255}},
     true},
    {"16-bit 5-5-5-1, v4 header",
     16,
     3,
     108,
     0x7C00,
     0x03E0,
     0x001F,
     0x8000,
     {0xFC30, 0x7FFF, 0xFFFF, 0x0001, 0xBE11, 0x8421},
     {{132, 8, 255, 255}, {255, 255, 255, 0}, {255, 255, 255, 255}, {8, 0, 0, 0}, {140, 132, 123, 255}, {8, 8, 8, 255}},
     true},
    {"32-bit alpha bit fields of odd widths after a 40-byte header",
     32,
     6,
     40,
     0x007E0000,
     0x0001FF80,
     0x0000007F,
     0x3F800000,
     {0x3FFEFFFF, 0x00820081, 0x20429640, 0x00000000, 0x1F812345, 0x3FFFFFFF},
     {{255, 127, 255, 255}, {2, 0, 4, 2}, {129, 75, 134, 129}, {0, 0, 0, 0}, {139, 145, 0, 126}, {255, 255, 255, 255}},
     true},
    {"16-bit alpha bit fields in a v5 header",
     16,
     6,
     124,
     0x1F00,
     0x00F0,
     0x000F,
     0xE000,
     {0xFFFF, 0x2111, 0x9087, 0x1234, 0xFFFF, 0x6ABC},
     {{255, 255, 255, 255},
      {17, 17, 8, 36},
      {119, 136, 132, 146},
      {68, 51, 148, 0},
      {255, 255, 255, 255},
      {204, 187, 82, 109}},
     true},
    {"32-bit alpha bit fields after a 52-byte header",
     32,
     6,
     52,
     0x00FF0000,
     0x0000FF00,
     0x000000FF,
     0xFF000000,
     {0x11223344, 0xFF000000, 0x00FFFFFF, 0x80808080, 0xC0A0B0D0, 0x01020304},
     {{68, 51, 34, 17}, {0, 0, 0, 255}, {255, 255, 255, 0}, {128, 128, 128, 128}, {208, 176, 160, 192}, {4, 3, 2, 1}},
     true},
    // Alpha 0 everywhere is read as no alpha: the page is opaque, as browsers show it.
    {"32-bit 8-8-8-8, v5 header, alpha 0 everywhere",
     32,
     3,
     124,
     0x00FF0000,
     0x0000FF00,
     0x000000FF,
     0xFF000000,
     {0x00102030, 0x00FFFFFF, 0x00000000, 0x0000FF00, 0x00ABCDEF, 0x00FFFFFE},
     {{48, 32, 16, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {0, 255, 0, 0}, {239, 205, 171, 0}, {254, 255, 255, 0}},
     false},
    // A 16-bit alpha field whose values all scale to 0 has no alpha either.
    {"32-bit alpha bit fields, alpha values that scale to 0",
     32,
     6,
     40,
     0x000000E0,
     0x0000001C,
     0x00000003,
     0xFFFF0000,
     {0x000100FF, 0x00000000, 0x00800003, 0x0001001C, 0x007F00E0, 0x00000001},
     {{255, 255, 255, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {85, 0, 0, 0}},
     false},
    {"32-bit bit fields, v4 header, alpha mask 0, fourth byte set",
     32,
     3,
     108,
     0x00FF0000,
     0x0000FF00,
     0x000000FF,
     0,
     {0x80102030, 0xFFFFFFFF, 0x7F000000, 0x01000001, 0xAA123456, 0x55654321},
     {{48, 32, 16, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {86, 52, 18, 0}, {33, 67, 101, 0}},
     false},
    {"32-bit alpha bit fields, alpha mask 0",
     32,
     6,
     40,
     0x00FF0000,
     0x0000FF00,
     0x000000FF,
     0,
     {0x80102030, 0xFFFFFFFF, 0x7F000000, 0x01000001, 0xAA123456, 0x55654321},
     {{48, 32, 16, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {86, 52, 18, 0}, {33, 67, 101, 0}},
     false},
    // Plain 32-bit pages have no masks to read, whatever their header holds.
    {"plain 32-bit, v5 header holding an alpha mask",
     32,
     0,
     124,
     0x00FF0000,
     0x0000FF00,
     0x000000FF,
     0xFF000000,
     {0x80102030, 0xFFFFFFFF, 0x7F000000, 0x01000001, 0xAA123456, 0x55654321},
     {{48, 32, 16, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {86, 52, 18, 0}, {33, 67, 101, 0}},
     false},
};

BmpDescription Describe(const AlphaCase& c)
{
    BmpDescription d;
    d.width = 3;
    d.height = 2;
    d.bitCount = c.bitCount;
    d.compression = c.compression;
    d.headerSize = c.headerSize;
    d.hasMasks = true;
    d.masksInHeader = TestSupport::MasksInsideHeaderOf(c.headerSize);
    d.redMask = c.red;
    d.greenMask = c.green;
    d.blueMask = c.blue;
    // Compression 6 brings a fourth mask at any header size; otherwise the field exists only in
    // headers of 56 bytes or more. The plain 32-bit v5 case therefore gets its mask written too,
    // which is what lets it show that the mask is ignored.
    d.hasAlphaMask = c.compression == 6 || c.headerSize >= 56;
    d.alphaMask = c.alpha;
    for (int32_t y = 0; y < 2; ++y) {
        Bytes row;
        for (int32_t x = 0; x < 3; ++x) {
            const uint32_t p = c.pixels[3 * y + x];
            // Low byte first, as BMP stores pixels: 0xF123 becomes 0x23, 0xF1. A 16-bit row is 6
            // bytes here, with no padding to a multiple of four added.
            for (int32_t k = 0; k < c.bitCount / 8; ++k) row.push_back(uint8_t(p >> (8 * k)));
        }
        d.rows.push_back(row);
    }
    return d;
}

// What the page reads as: RGBA only where the host has it and the page shows alpha.
DecodedImage Expected(const AlphaCase& c, bool hostHasAlpha)
{
    DecodedImage image;
    // Either condition alone gives RGB rows of 9 bytes; both together give RGBA rows of 12.
    const bool rgba = hostHasAlpha && c.withAlpha;
    image.type = rgba ? IT_RGBA : IT_RGB;
    image.width = 3;
    image.height = 2;
    for (int32_t y = 0; y < 2; ++y) {
        Bytes row;
        for (int32_t x = 0; x < 3; ++x) {
            const Bgra& e = c.expected[3 * y + x];
            row.insert(row.end(), {e.blue, e.green, e.red});
            if (rgba) row.push_back(e.alpha);
        }
        image.rows.push_back(row);
    }
    return image;
}

class AlphaPagesTest : public ::testing::TestWithParam<AlphaCase> {
protected:
    void SetUp() override { format = TestSupport::LoadedBmpFormat(); }
    // ReadEveryWay ends with the lazy policy set, which would otherwise carry over into later
    // tests.
    void TearDown() override { SetImageLoadingPolicy(ILP_Eager); }

    void ReadEveryWay(bool hostHasAlpha)
    {
        const AlphaCase& c = GetParam();
        const Bytes file = TestSupport::BuildBmpFile(Describe(c));
        std::string name = c.name;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char may hold.
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        const std::string path = TestSupport::WriteTempFile("alpha-" + name + ".bmp", file);
        // A DIB is the file without its file header, so both readings start from identical
        // headers, masks and pixels.
        const Bytes dib(file.begin() + BmpLayout::FileHeaderBytes, file.end());
        const DecodedImage expected = Expected(c, hostHasAlpha);
        // Taken after the format, and any plain host scope, is in place, so that only blocks left
        // behind by the reads change the count.
        const int64_t baseline = Qrn::GetLiveBlockCount();
        for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
            SCOPED_TRACE(policy == ILP_Eager ? "eager" : "lazy");
            SetImageLoadingPolicy(policy);
            {
                SCOPED_TRACE("file");
                // Only the page is kept, not the file object it came from, so decoding below must
                // work with the page alone.
                Qrn::CPtr<IImage> image =
                    format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path))->OpenImagePage(0);
                TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get(), {1, 0}), expected);
            }
            {
                SCOPED_TRACE("DIB");
                // Only a pointer is passed, with no length. The buffer is declared outside the
                // loop and so outlives each image made from it.
                Qrn::CPtr<IImage> image = format->CreateImageFromDIB(dib.data(), 0);
                TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get()), expected);
            }
        }
        // Both images are released at the end of their inner blocks; one still held here would
        // count as a leak.
        EXPECT_EQ(baseline, Qrn::GetLiveBlockCount());
    }

    Qrn::CPtr<IBmpImageFileFormat> format;
};

TEST_P(AlphaPagesTest, HostWithRgbaImages)
{
    ReadEveryWay(true);
}

TEST_P(AlphaPagesTest, HostWithoutRgbaImagesReadsAsEver)
{
    // SetUp has already fetched the format, so the host changes under a module in use. The scope
    // lasts until the test body ends and covers the opening and decoding of each page.
    TestSupport::CPlainHostScope plain;
    ReadEveryWay(false);
}

// The page's information tells the alpha mask, as stored, where the page has one.
TEST_P(AlphaPagesTest, InformationHoldsTheAlphaMask)
{
    const AlphaCase& c = GetParam();
    const Bytes file = TestSupport::BuildBmpFile(Describe(c));
    const Bytes dib(file.begin() + BmpLayout::FileHeaderBytes, file.end());
    Qrn::CPtr<IImage> image = format->CreateImageFromDIB(dib.data(), 0);
    Qrn::CPtr<IBmpImageInfo> info = Qrn::CheckedCast<IBmpImageInfo>(image->GetImageInfo());
    // The stored mask is reported even where the page reads as RGB because its alpha is 0
    // everywhere; only plain pages report 0 in spite of a mask in the header.
    EXPECT_EQ(info->GetAlphaMask(), c.compression == 0 ? 0u : c.alpha);
    // The format follows the compression, not the presence of alpha: the 4-4-4-4 case has an alpha
    // mask but compression 3, so BPF_Bitfields16 is expected. The last branch stands for
    // compression 0, the only other value in Cases.
    EXPECT_EQ(info->GetPixelFormat(), c.compression == 6
                                          ? (c.bitCount == 16 ? BPF_AlphaBitfields16 : BPF_AlphaBitfields32)
                                      : c.compression == 3 ? (c.bitCount == 16 ? BPF_Bitfields16 : BPF_Bitfields32)
                                                           : BPF_Rgb32);
}

// GoogleTest requires unique parameter names without spaces or punctuation. "32-bit 8-8-8-8, v4
// header" becomes "32_bit_8_8_8_8__v4_header".
std::string CaseName(const ::testing::TestParamInfo<AlphaCase>& info)
{
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

// An entry added to Cases runs in each of the fixture's tests without further registration.
INSTANTIATE_TEST_SUITE_P(AlphaForms, AlphaPagesTest, ::testing::ValuesIn(Cases), CaseName);

}  // namespace
