// Tests of the BMP header parser and the page's image information.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmperrorsources.h"
#include "bmpimageinfo.h"
#include "image/metadata.h"
#include "quarn/archive.h"
#include "quarn/errorsources.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/quarnerrors.h"

using namespace Image;
using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::PaletteEntry;

namespace {

// The error identifier handed to RaisesCheck for the headers the parser has to refuse. The tests
// pair it with the name case.bmp, which Parse gives to its memory file.
const char* const InvalidFile = "ERR_IMAGE_INVALID_IMAGE_FILE";

// The live block count is taken before a test body runs, so that a test can compare against it
// once its own objects are gone. Only the header placement test and the allocation failure test do
// so. No TearDown repeats the comparison, so a new test that wants a leak check has to make it
// itself.
class BmpImageInfoTest : public ::testing::Test {
protected:
    void SetUp() override { baseline = Qrn::GetLiveBlockCount(); }

    // Parses `bytes` through a memory file named "case.bmp"; returns where the parse
    // left the file, just after the last byte it read, and leaves the info in `info`.
    int64_t Parse(const Bytes& bytes, Qrn::CPtr<CBmpImageInfo>& info, bool fileHeader = true)
    {
        Qrn::CMemoryFile file(1024);
        file.SetName(L"case.bmp");
        // The data pointer of an empty vector may be null, so the write is skipped and the parser
        // meets a file of length zero. After a write the position stands behind the last byte and
        // nothing here rewinds it: ParseBmpHeaders has to do its own positioning.
        if (!bytes.empty()) file.Write(bytes.data(), uint32_t(bytes.size()));
        // The caller's pointer is set before the parse starts. If the parse throws, that pointer
        // holds an info in whatever state the parse reached, and the caller's scope releases it.
        info = new CBmpImageInfo();
        ParseBmpHeaders(fileHeader, *info, file);
        return file.GetPosition();
    }
    // Drops the position the other overload returns, and relies on its default argument, so the
    // bytes must begin with a file header.
    Qrn::CPtr<CBmpImageInfo> Parse(const Bytes& bytes)
    {
        Qrn::CPtr<CBmpImageInfo> info;
        Parse(bytes, info);
        return info;
    }

    int64_t baseline = 0;
};

// Each row is width * 3 bytes without padding, filled with its row number plus one. The default 2
// x 2 picture has rows of 6 bytes, stored as 8, which gives a file of 54 + 2 * 8 = 70 bytes.
BmpDescription Rgb24(int32_t width = 2, int32_t height = 2)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    d.bitCount = 24;
    for (int32_t r = 0; r < height; ++r) d.rows.push_back(Bytes(size_t(width) * 3, uint8_t(r + 1)));
    return d;
}

// The channels run along different ramps, so a swapped channel or a shifted entry shows up in a
// comparison: entry 5 is 5, 15, 250. The tripled channel wraps at 8 bits, as entry 86 gives 258 -
// 256 = 2. The fourth byte is 0x77 rather than zero, so a reader that mistook it for a colour
// would be noticed.
std::vector<PaletteEntry> ColorPalette(int n)
{
    std::vector<PaletteEntry> p;
    for (int i = 0; i < n; ++i) p.push_back({uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0x77});
    return p;
}

// The count in the header and the number of entries stored are separate arguments, since several
// tests need them to disagree. Palette8(0, 4) states no count, yet stores just four entries.
BmpDescription Palette8(uint32_t colorsUsed, int paletteEntries)
{
    BmpDescription d;
    d.width = 3;
    d.height = 1;
    d.bitCount = 8;
    d.colorsUsed = colorsUsed;
    d.palette = ColorPalette(paletteEntries);
    d.rows = {Bytes{0, 1, 2}};
    return d;
}

// Compression 3 marks bit fields. Whether the masks lie inside the header or behind it follows
// from the header size through MasksInsideHeaderOf, so callers choose the placement by choosing
// headerSize. The single pixel is bitCount / 8 bytes of 0xAB, two bytes for 16 bits.
BmpDescription Bitfields(uint16_t bitCount, uint32_t headerSize, uint32_t red, uint32_t green, uint32_t blue)
{
    BmpDescription d;
    d.width = 1;
    d.height = 1;
    d.bitCount = bitCount;
    d.compression = 3;
    d.headerSize = headerSize;
    d.hasMasks = true;
    d.masksInHeader = TestSupport::MasksInsideHeaderOf(headerSize);
    d.redMask = red;
    d.greenMask = green;
    d.blueMask = blue;
    d.rows = {Bytes(bitCount / 8, 0xAB)};
    return d;
}

// The callers expect kind 1 for 16-bit pixels and kind 2 for 32-bit ones. The mask object must
// exist, as it is used without a null check.
void ExpectMasks(CBmpImageInfo& info, int32_t kind, uint32_t red, uint32_t green, uint32_t blue)
{
    Qrn::CPtr<IRGBColorMask> mask = info.GetColorMask();
    uint32_t r = 0, g = 0, b = 0;
    mask->GetMasks(r, g, b);
    EXPECT_EQ(mask->GetMaskKind(), kind);
    EXPECT_EQ(r, red);
    EXPECT_EQ(g, green);
    EXPECT_EQ(b, blue);
}

TEST_F(BmpImageInfoTest, LongHeadersAreReadForTheirFirstFortyBytesOnly)
{
    // All six sizes must end the parse at 14 + 40 = 54: without a palette or masks nothing beyond
    // the first forty header bytes is read. The two resolutions differ so that swapped axes fail:
    // 3780 gives (378000 + 1968) / 3937 = 96 and 2835 gives 72.
    for (uint32_t headerSize : {40u, 52u, 56u, 64u, 108u, 124u}) {
        SCOPED_TRACE(headerSize);
        BmpDescription d = Rgb24(5, 3);
        d.headerSize = headerSize;
        d.xPelsPerMeter = 3780;
        d.yPelsPerMeter = 2835;
        Qrn::CPtr<CBmpImageInfo> info;
        EXPECT_EQ(Parse(TestSupport::BuildBmpFile(d), info), 54);
        EXPECT_EQ(info->GetPixelFormat(), BPF_Rgb24);
        EXPECT_EQ(info->GetWidth(), 5);
        EXPECT_EQ(info->GetHeight(), 3);
        EXPECT_EQ(info->GetHorizontalResolution(), 96);
        EXPECT_EQ(info->GetVerticalResolution(), 72);
        // A 24-bit file has neither palette nor masks, but the info still returns both objects: a
        // map of zero colours and a mask of kind MK_None.
        EXPECT_EQ(info->GetColorMap()->GetColorCount(), 0);
        EXPECT_EQ(info->GetColorMask()->GetMaskKind(), IRGBColorMask::MK_None);
    }
}

TEST_F(BmpImageInfoTest, PaletteFollowsTheWholeHeader)
{
    for (uint32_t headerSize : {40u, 52u, 56u, 108u, 124u}) {
        SCOPED_TRACE(headerSize);
        BmpDescription d = Palette8(16, 16);
        d.headerSize = headerSize;
        Qrn::CPtr<CBmpImageInfo> info;
        // Unlike the fields, the palette is looked for at the header's stated end, not after forty
        // bytes. With a 124-byte header it starts at 138 and the parse ends at 138 + 64 = 202.
        EXPECT_EQ(Parse(TestSupport::BuildBmpFile(d), info), 14 + headerSize + 16 * 4);
        Qrn::CPtr<IRGBColorMap> map = info->GetColorMap();
        ASSERT_EQ(map->GetColorCount(), 16);
        for (int i = 0; i < 16; ++i) {
            CRGBColor c = map->GetColor(i);
            EXPECT_EQ(c.blue, d.palette[size_t(i)].blue);
            EXPECT_EQ(c.green, d.palette[size_t(i)].green);
            EXPECT_EQ(c.red, d.palette[size_t(i)].red);
        }
    }
}

TEST_F(BmpImageInfoTest, ColoursUsedChoosesThePaletteLength)
{
    struct Case {
        uint16_t bitCount;
        uint32_t colorsUsed;
        int32_t colors;
        int32_t limit;
    };
    // Zero means the full table of 2^bitCount entries, a smaller count is taken as it is, and a
    // larger one is cut to the full table, as 300 becomes 256. The count 0x80000010 would be
    // negative as a signed number and must be cut in the same way. The index limit stays
    // 2^bitCount even when fewer colours are stored: 4 bits with 3 colours has limit 16.
    const Case cases[] = {
        {8, 0, 256, 256},   {8, 16, 16, 256},   {8, 255, 255, 256},
        {8, 256, 256, 256}, {8, 300, 256, 256}, {8, 0x80000010u, 256, 256},
        {4, 0, 16, 16},     {4, 3, 3, 16},      {1, 1, 1, 2},
        {1, 0, 2, 2},       {1, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, colours used " << c.colorsUsed);
        BmpDescription d;
        d.width = 1;
        d.bitCount = c.bitCount;
        d.colorsUsed = c.colorsUsed;
        d.palette = ColorPalette(c.colors);
        d.rows = {Bytes{0}};
        Qrn::CPtr<CBmpImageInfo> info;
        // The end position shows how many entries were read: 4 bits with 3 colours must stop at 54
        // + 12 = 66.
        EXPECT_EQ(Parse(TestSupport::BuildBmpFile(d), info), 14 + 40 + 4 * c.colors);
        Qrn::CPtr<IRGBColorMap> map = info->GetColorMap();
        EXPECT_EQ(map->GetColorCount(), c.colors);
        EXPECT_EQ(map->GetIndexLimit(), c.limit);
        // The last entry is the one that an error of one in the count or the offset would lose or
        // misread.
        CRGBColor last = map->GetColor(c.colors - 1);
        EXPECT_EQ(last.red, d.palette.back().red);
        EXPECT_EQ(last.green, d.palette.back().green);
    }
}

TEST_F(BmpImageInfoTest, ResolutionsAreRoundedToDotsPerInchAndDroppedTogether)
{
    struct Case {
        int32_t x, y;
        int32_t dpiX, dpiY;
    };
    // The axes are kept only if both round to at least 1 dpi. For 19 the sum 1900 + 1968 stays
    // below 3937 and gives 0, which also clears the valid 96 of the other axis, whichever side it
    // is on. For 20 the sum is 3968 and gives 1, the smallest value that is kept. A negative value
    // clears both axes too.
    const Case cases[] = {
        {3780, 3780, 96, 96}, {11811, 2835, 300, 72}, {2835, 11811, 72, 300}, {19, 3780, 0, 0},
        {3780, 19, 0, 0},     {0, 0, 0, 0},           {-3780, 3780, 0, 0},    {20, 20, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
        BmpDescription d = Rgb24();
        d.xPelsPerMeter = c.x;
        d.yPelsPerMeter = c.y;
        Qrn::CPtr<CBmpImageInfo> info = Parse(TestSupport::BuildBmpFile(d));
        EXPECT_EQ(info->GetHorizontalResolution(), c.dpiX);
        EXPECT_EQ(info->GetVerticalResolution(), c.dpiY);
    }
}

TEST_F(BmpImageInfoTest, DpiOfPelsPerMetreRoundsHalvesUpwards)
{
    // floor((v * 100 + 1968) / 3937), worked out here in 64 bits.
    for (int32_t v = -5000; v <= 40000; v += 7) {
        // A metre has about 39.37 inches, hence the factor 100 / 3937. Adding 1968, half of 3937
        // rounded down, before the division makes the result the nearest whole number.
        int64_t n = int64_t(v) * 100 + 1968;
        // Integer division in C++ cuts towards zero, so a negative numerator needs its own branch
        // to get the floor. For v = -5000, n is -498032 and the result is -(501968 / 3937) = -127.
        int64_t expected = n >= 0 ? n / 3937 : -((-n + 3936) / 3937);
        // ASSERT ends the test at the first wrong value; the loop covers more than six thousand of
        // them.
        ASSERT_EQ(DpiOfPelsPerMetre(v), expected) << v;
    }
    // Where v * 100 no longer fits 32 bits the result is still exact, and keeps its
    // sign instead of wrapping.
    const struct {
        int32_t pelsPerMetre;
        int32_t dpi;
    } wide[] = {
        {21474837, 545462},
        {100000000, 2540005},
        {2147483647, 54546194},
        {-2147483647 - 1, -54546194},
    };
    // The first entry is the smallest value whose product with 100 exceeds 2147483647: 21474837 *
    // 100 = 2147483700. The last one is written as a subtraction because 2147483648 alone does not
    // fit an int.
    for (const auto& c : wide) EXPECT_EQ(DpiOfPelsPerMetre(c.pelsPerMetre), c.dpi) << c.pelsPerMetre;
}

TEST_F(BmpImageInfoTest, BitMasksComeFromInsideLongHeadersOrAfterShortOnes)
{
    struct Case {
        uint16_t bitCount;
        uint32_t headerSize;
        int64_t position;
    };
    // Masks inside the header end at header start + 52, and the alpha mask after
    // them at + 56 where the header holds it (56 bytes and more); after a 40- or
    // 64-byte header they end 12 bytes after it.
    const Case cases[] = {
        {16, 40, 14 + 52},  {16, 52, 14 + 52}, {16, 56, 14 + 56},  {16, 64, 14 + 76}, {16, 108, 14 + 56},
        {16, 124, 14 + 56}, {32, 40, 14 + 52}, {32, 108, 14 + 56}, {32, 64, 14 + 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, header " << c.headerSize);
        // The same 5-6-5 masks serve the 32-bit cases as well: the parser must return the masks as
        // stored and not fit them to the pixel size.
        BmpDescription d = Bitfields(c.bitCount, c.headerSize, 0xF800, 0x07E0, 0x001F);
        Qrn::CPtr<CBmpImageInfo> info;
        // The position tells the two layouts apart. With 64 bytes the masks follow the header, so
        // the parse ends at 14 + 64 + 12 = 90. With 108 bytes they lie inside, and it ends behind
        // the alpha mask at 70.
        EXPECT_EQ(Parse(TestSupport::BuildBmpFile(d), info), c.position);
        EXPECT_EQ(info->GetPixelFormat(), c.bitCount == 16 ? BPF_Bitfields16 : BPF_Bitfields32);
        ExpectMasks(*info, c.bitCount == 16 ? 1 : 2, 0xF800, 0x07E0, 0x001F);
    }
}

TEST_F(BmpImageInfoTest, AllOnesMasksStandForEightBitFields)
{
    struct Case {
        uint16_t bitCount;
        uint32_t headerSize;
        uint32_t red, green, blue;
    };
    // Each case puts the all-ones value in another channel. One such mask is enough to replace all
    // three, including the two that were well formed, and the replacement is 8-8-8 even for 16-bit
    // pixels.
    const Case cases[] = {
        {16, 40, 0xFFFFFFFF, 0x07E0, 0x001F},
        {16, 108, 0xF800, 0xFFFFFFFF, 0x001F},
        {32, 40, 0xFF, 0xFF00, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerSize);
        Qrn::CPtr<CBmpImageInfo> info =
            Parse(TestSupport::BuildBmpFile(Bitfields(c.bitCount, c.headerSize, c.red, c.green, c.blue)));
        ExpectMasks(*info, c.bitCount == 16 ? 1 : 2, 0xFF0000, 0x00FF00, 0x0000FF);
    }
}

TEST_F(BmpImageInfoTest, PlainSixteenAndThirtyTwoBitFormsGetDefaultMasks)
{
    BmpDescription d = Rgb24(1, 1);
    d.bitCount = 16;
    d.rows = {Bytes(2, 0)};
    Qrn::CPtr<CBmpImageInfo> info = Parse(TestSupport::BuildBmpFile(d));
    EXPECT_EQ(info->GetPixelFormat(), BPF_Rgb555);
    ExpectMasks(*info, 1, 0x7C00, 0x03E0, 0x001F);

    // The same description is used again. Only the pixel size and the row change, so the different
    // masks can come from nothing but the bit count.
    d.bitCount = 32;
    d.rows = {Bytes(4, 0)};
    info = Parse(TestSupport::BuildBmpFile(d));
    EXPECT_EQ(info->GetPixelFormat(), BPF_Rgb32);
    ExpectMasks(*info, 2, 0xFF0000, 0x00FF00, 0x0000FF);
}

TEST_F(BmpImageInfoTest, PixelFormatFollowsBitCountAndCompression)
{
    struct Case {
        uint16_t bitCount;
        uint32_t compression;
        TBmpPixelFormat format;
    };
    // For compressions 1, 2, 4 and 5 the compression decides alone, so 0 bits with compression 2
    // is still BPF_Rle4. For 0 and 3 the bit count must fit as well, so 24 bits with compression 3
    // gives BPF_None. The value 0x80000001 must not pass for compression 1. An unknown form is not
    // an error here: the parse returns normally.
    const Case cases[] = {
        {1, 0, BPF_Palette1}, {4, 0, BPF_Palette4},       {8, 0, BPF_Palette8},     {16, 0, BPF_Rgb555},
        {24, 0, BPF_Rgb24},   {32, 0, BPF_Rgb32},         {2, 0, BPF_None},         {64, 0, BPF_None},
        {0, 0, BPF_None},     {16, 3, BPF_Bitfields16},   {32, 3, BPF_Bitfields32}, {24, 3, BPF_None},
        {8, 1, BPF_Rle8},     {4, 2, BPF_Rle4},           {24, 4, BPF_Jpeg},        {0, 5, BPF_Png},
        {24, 6, BPF_None},    {8, 0x80000001u, BPF_None}, {8, 3, BPF_None},         {0, 2, BPF_Rle4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, compression " << c.compression);
        BmpDescription d;
        d.bitCount = c.bitCount;
        d.compression = c.compression;
        // A form with a palette must find all its entries, or the parse would fail before the
        // format could be checked. No count is set, so the full 1 << bitCount entries are
        // supplied, 256 for 8 bits.
        if (BmpLayout::HasPalette(c.format)) d.palette = ColorPalette(1 << c.bitCount);
        if (BmpLayout::HasMasks(c.format)) {
            d.hasMasks = true;
            d.redMask = 1;
        }
        // The pixels are given as raw bytes instead of rows, since several of these forms have no
        // row layout.
        d.pixelData = Bytes(8, 0);
        Qrn::CPtr<CBmpImageInfo> info = Parse(TestSupport::BuildBmpFile(d));
        EXPECT_EQ(info->GetPixelFormat(), c.format);
    }
}

TEST_F(BmpImageInfoTest, JpegAndPngReadNothingAfterTheFortyBytes)
{
    for (uint32_t compression : {4u, 5u}) {
        BmpDescription d;
        d.compression = compression;
        d.headerSize = 124;
        // The whole header and no pixels: 14 + 124 bytes, of which 54 are read.
        Bytes file = TestSupport::BuildBmpFile(d);
        // Makes sure that the builder added no pixels. Otherwise the position check below would
        // not show that a header alone is enough.
        ASSERT_EQ(file.size(), 138u);
        Qrn::CPtr<CBmpImageInfo> info;
        EXPECT_EQ(Parse(file, info), 54);
        EXPECT_EQ(info->GetPixelFormat(), compression == 4 ? BPF_Jpeg : BPF_Png);
    }
}

TEST_F(BmpImageInfoTest, TruncatedHeadersPaletteAndMasksAreInvalidFiles)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes rgb = TestSupport::BuildBmpFile(Rgb24());
    Bytes palette = TestSupport::BuildBmpFile(Palette8(0, 256));
    Bytes masks = TestSupport::BuildBmpFile(Bitfields(16, 40, 0xF800, 0x07E0, 0x001F));
    // The cuts are measured from the full files. The complete palette ends at 54 + 256 * 4 = 1078
    // and is cut at 1076, inside its last entry; the masks end at 66 and are cut at 64. The info
    // header is cut at 34 and, one byte short, at 53.
    std::vector<Case> cases = {
        {"no info header", Bytes(rgb.begin(), rgb.begin() + 14)},
        {"ends inside the info header", Bytes(rgb.begin(), rgb.begin() + 14 + 20)},
        {"ends one byte before the header's end", Bytes(rgb.begin(), rgb.begin() + 53)},
        {"ends inside the palette", Bytes(palette.begin(), palette.begin() + 54 + 255 * 4 + 2)},
        {"palette at the very end", Bytes(palette.begin(), palette.begin() + 54)},
        {"ends inside the masks", Bytes(masks.begin(), masks.begin() + 54 + 10)},
        {"empty", Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qrn::CPtr<CBmpImageInfo> info;
        // The exception leaves Parse before it can return a position, so the error itself is all
        // there is to check.
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { Parse(c.bytes, info); }, InvalidFile, L"case.bmp", L"", L""));
    }
}

// A file's pixel data may not begin inside its headers: the file header, the info
// header, and the masks stored after a header that holds none. The palette is not
// counted: a pixel data offset may leave a gap after it, or cut it short. A header
// may not reach past the pixel data or the end of the file, whatever its size says;
// one of no known size that fits is read as before. Offsets of 2^31 and more are
// refused where the pixels are read, not here.
TEST_F(BmpImageInfoTest, PixelDataAndHeadersLieWhereTheFileSaysOrTheFileIsInvalid)
{
    // No parse can end at a negative position, so -1 can share the position field with real
    // results.
    const int64_t Invalid = -1;
    // The description is taken by value, so the shared ones below keep their own offset. The
    // offset is 64 bits wide, which lets 0x80000000 arrive as 2147483648 and not as a negative
    // number.
    auto withOffset = [](BmpDescription d, int64_t offset) {
        d.pixelOffsetOverride = offset;
        return TestSupport::BuildBmpFile(d);
    };
    auto withHeaderSize = [](BmpDescription d, uint32_t headerSize) {
        d.headerSize = headerSize;
        return d;
    };
    auto cut = [](Bytes bytes, size_t length) {
        bytes.resize(length);
        return bytes;
    };
    // The header size field of a sound 24-bit file, 2 x 2: 70 bytes, pixels at 54.
    Bytes hugeHeader = TestSupport::BuildBmpFile(Rgb24());
    // Bytes 14 to 17 hold the header size, lowest byte first, and now read 0xFFFFFFF0, while the
    // file keeps its 70 bytes.
    hugeHeader[14] = 0xF0;
    hugeHeader[15] = hugeHeader[16] = hugeHeader[17] = 0xFF;
    const BmpDescription masksAfter = Bitfields(16, 40, 0xF800, 0x07E0, 0x001F);     // masks at 54..65
    const BmpDescription masksAfterOs2 = Bitfields(16, 64, 0xF800, 0x07E0, 0x001F);  // masks at 78..89
    const BmpDescription masksInside = Bitfields(32, 124, 0xFF0000, 0xFF00, 0xFF);   // header to 138
    BmpDescription core = Palette8(0, 4);                                            // 3-byte entries at 26..37
    core.headerSize = 12;
    // A 16-byte header has no colours-used field: 256 entries from 30 to 1054, of which
    // the file stores 4 before its pixels at 46.
    BmpDescription shortHeader = Palette8(0, 4);
    shortHeader.headerSize = 16;
    shortHeader.width = 1100;
    // The row is long enough for the 256 entries to be read to byte 1054 without reaching the end
    // of the file: 46 + 1100 = 1146. Most of those entries are therefore pixel bytes, which the
    // parser accepts.
    shortHeader.rows = {Bytes(1100, 3)};
    BmpDescription gap = Palette8(16, 16);
    gap.gapBeforePixels = 7;
    struct Case {
        const char* what;
        Bytes bytes;
        int64_t position;  // where the parse ends, or Invalid
        int32_t colors;
    };
    // The lowest offset accepted is the end of the headers: 54 for 40 bytes, 66 with masks behind
    // them, 90 for 64 bytes with masks, 138 for 124 bytes. The core header ends at 26, and its
    // palette takes what fits before the pixels: offset 30 leaves 4 bytes, which is one 3-byte
    // entry, so the parse ends at 29.
    const Case cases[] = {
        {"pixel data at byte 0", withOffset(Rgb24(), 0), Invalid, 0},
        {"pixel data at byte 10, in the file header", withOffset(Rgb24(), 10), Invalid, 0},
        {"pixel data at byte 53, the info header's last", withOffset(Rgb24(), 53), Invalid, 0},
        {"pixel data right after the info header", withOffset(Rgb24(), 54), 54, 0},
        {"pixel data on the masks after a v3 header", withOffset(masksAfter, 54), Invalid, 0},
        {"pixel data on the masks' last byte", withOffset(masksAfter, 65), Invalid, 0},
        {"pixel data right after the masks", withOffset(masksAfter, 66), 66, 0},
        {"pixel data on the masks after a 64-byte header", withOffset(masksAfterOs2, 89), Invalid, 0},
        {"pixel data right after those masks", withOffset(masksAfterOs2, 90), 90, 0},
        {"pixel data past the masks inside a v5 header", withOffset(masksInside, 66), Invalid, 0},
        {"pixel data after a v5 header with masks", withOffset(masksInside, 138), 70, 0},
        {"pixel data at byte 25, in a core header", withOffset(core, 25), Invalid, 0},
        {"pixel data right after a core header", withOffset(core, 26), 26, 0},
        {"pixel data that leaves a core palette 1 entry", withOffset(core, 30), 29, 1},
        {"pixel data after a core palette of 4 entries", TestSupport::BuildBmpFile(core), 38, 4},
        {"pixel data inside a short header's palette", TestSupport::BuildBmpFile(shortHeader), 1054, 256},
        {"7 bytes between the palette and the pixel data", TestSupport::BuildBmpFile(gap), 118, 16},
        {"pixel data at byte 2^31", withOffset(Rgb24(), 0x80000000), 54, 0},
        {"pixel data at byte 2^32 - 1", withOffset(Rgb24(), 0xFFFFFFFF), 54, 0},
        {"a v5 header over the pixel data at byte 54", withOffset(withHeaderSize(Rgb24(), 124), 54), Invalid, 0},
        {"a header of 0xFFFFFFF0 bytes", hugeHeader, Invalid, 0},
        {"a v5 header past the file's end", cut(TestSupport::BuildBmpFile(withHeaderSize(Rgb24(), 124)), 137), Invalid,
         0},
        {"a v5 header up to the file's end", cut(TestSupport::BuildBmpFile(withHeaderSize(Rgb24(), 124)), 138), 54, 0},
        {"a header of 80 bytes, no known version", TestSupport::BuildBmpFile(withHeaderSize(Rgb24(), 80)), 54, 0},
        {"a header of 1149 bytes", TestSupport::BuildBmpFile(withHeaderSize(Rgb24(), 1149)), 54, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qrn::CPtr<CBmpImageInfo> info;
        if (c.position == Invalid) {
            EXPECT_TRUE(TestSupport::RaisesCheck([&] { Parse(c.bytes, info); }, InvalidFile, L"case.bmp", L"", L""));
            continue;
        }
        EXPECT_EQ(Parse(c.bytes, info), c.position);
        EXPECT_EQ(info->GetColorMap()->GetColorCount(), c.colors);
    }
    // The infos of all cases, refused ones included, are gone by now, but the byte vectors still
    // exist. The equality thus depends on the count leaving standard library storage out.
    EXPECT_EQ(baseline, Qrn::GetLiveBlockCount());
}

TEST_F(BmpImageInfoTest, RunLengthHeadersWhosePaletteCannotBeIndexedAreInvalid)
{
    // 16 is the first bit count refused; the next test accepts 15. The larger values make sure
    // that no big count slips through when a power of two is formed from it.
    for (uint16_t bitCount : {16, 24, 32, 255, 65535}) {
        for (uint32_t compression : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << bitCount << " bits, compression " << compression);
            BmpDescription d;
            d.bitCount = bitCount;
            d.compression = compression;
            // The stated count is small and both entries are present, so the refusal can come only
            // from the bit count.
            d.colorsUsed = 2;
            d.palette = ColorPalette(2);
            d.pixelData = Bytes{0, 1};
            Qrn::CPtr<CBmpImageInfo> info;
            EXPECT_TRUE(TestSupport::RaisesCheck([&] { Parse(TestSupport::BuildBmpFile(d), info); }, InvalidFile,
                                                 L"case.bmp", L"", L""));
        }
    }
}

TEST_F(BmpImageInfoTest, RunLengthPaletteLimitIsTwoToTheBitCount)
{
    struct Case {
        uint16_t bitCount;
        uint32_t compression;
        uint32_t colorsUsed;
        int32_t colors;
        int32_t limit;
    };
    // The limit is 2^bitCount whatever the compression: 15 bits give 32768, and 0 bits give 1,
    // hence a palette of one entry when no count is stated. A stated count shortens the palette
    // but not the limit, as 5 colours with limit 16 show.
    const Case cases[] = {
        {8, 1, 0, 256, 256}, {4, 2, 0, 16, 16}, {4, 2, 5, 5, 16}, {15, 1, 2, 2, 32768}, {0, 1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitCount);
        BmpDescription d;
        d.bitCount = c.bitCount;
        d.compression = c.compression;
        d.colorsUsed = c.colorsUsed;
        d.palette = ColorPalette(c.colors);
        d.pixelData = Bytes{0, 1};
        Qrn::CPtr<CBmpImageInfo> info;
        EXPECT_EQ(Parse(TestSupport::BuildBmpFile(d), info), 54 + 4 * c.colors);
        EXPECT_EQ(info->GetPixelFormat(), c.compression == 1 ? BPF_Rle8 : BPF_Rle4);
        EXPECT_EQ(info->GetColorMap()->GetColorCount(), c.colors);
        EXPECT_EQ(info->GetColorMap()->GetIndexLimit(), c.limit);
    }
}

TEST_F(BmpImageInfoTest, DibHeadersStartAtOffsetZero)
{
    BmpDescription d = Palette8(16, 16);
    Qrn::CPtr<CBmpImageInfo> info;
    // Without a file header everything moves forward by 14 bytes: 40 header bytes and 16 entries
    // of 4 bytes end at 104.
    EXPECT_EQ(Parse(TestSupport::BuildDib(d), info, false), 40 + 64);
    EXPECT_EQ(info->GetColorMap()->GetColorCount(), 16);
    EXPECT_EQ(info->GetWidth(), 3);
}

TEST_F(BmpImageInfoTest, SizesAreStoredAsTheHeaderGivesThem)
{
    struct Case {
        int32_t width, height;
        int32_t reportedHeight;
    };
    // Only the reported height drops the sign; the stored height and the width keep it. The
    // magnitude of the lowest 32-bit number does not fit an int32_t, so its reported height is 0.
    const Case cases[] = {
        {4, 300, 300}, {4, -300, 300}, {-5, 2, 2}, {0, 0, 0}, {7, -2147483647 - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Bytes file = TestSupport::BuildBmpFile(Rgb24(1, 1));
        for (int i = 0; i < 4; ++i) {
            // The sizes are patched into a finished 1 x 1 file, at 14 + 4 and 14 + 8, so no rows
            // are needed for them. The cast to unsigned comes before the shift so that negative
            // values split into plain bytes: -5 becomes FB FF FF FF.
            file[18 + size_t(i)] = uint8_t(uint32_t(c.width) >> (8 * i));
            file[22 + size_t(i)] = uint8_t(uint32_t(c.height) >> (8 * i));
        }
        Qrn::CPtr<CBmpImageInfo> info = Parse(file);
        EXPECT_EQ(info->GetWidth(), c.width);
        EXPECT_EQ(info->GetStoredHeight(), c.height);
        EXPECT_EQ(info->GetHeight(), c.reportedHeight);
    }
}

TEST_F(BmpImageInfoTest, EveryInfoCarriesItsObjectsAndTheSourceFormatMetadata)
{
    // Nothing is parsed here: the colour map, the mask and the metadata have to come from the
    // constructor.
    Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
    EXPECT_TRUE(info->GetAuxiliaryInfo().IsEmpty());
    EXPECT_EQ(info->GetColorMap()->GetColorCount(), 0);
    EXPECT_FALSE(info->GetColorMask().IsEmpty());
    Qrn::CPtr<IMetadata> metadata = info->GetMetadata();
    Qrn::CPtr<IMetadataEntry> entry = metadata->GetEntry(L"img/sourceFileFormat");
    ASSERT_FALSE(entry.IsEmpty());
    EXPECT_EQ(entry->GetValueType(), MET_SLong);
    int64_t value = 0;
    EXPECT_TRUE(entry->GetInteger(value));
    EXPECT_EQ(value, 1);
    // A further reference each time, to the same objects.
    EXPECT_EQ(info->GetColorMap().Get(), info->GetColorMap().Get());
    EXPECT_EQ(info->GetMetadata().Get(), metadata.Get());
}

TEST_F(BmpImageInfoTest, InfoCannotBeSerialized)
{
    Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
    Qrn::CMemoryFile file(1024);
    Qrn::CArchive archive(&file, Qrn::CArchive::store);
    EXPECT_TRUE(TestSupport::RaisesInternal([&] { info->Serialize(archive); }, Qrn::QuarnErrorSource::Object, 22));
}

TEST_F(BmpImageInfoTest, SetResolutionWantsBothAboveZero)
{
    // The pair (-1, 0) breaks both rules and reports 204, which shows that the horizontal value is
    // checked first. Number 205 is reached only with a valid horizontal value.
    Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
    EXPECT_TRUE(
        TestSupport::RaisesInternal([&] { info->SetResolution(0, 72); }, Image::BmpErrorSource::ImageInfo, 204));
    EXPECT_TRUE(
        TestSupport::RaisesInternal([&] { info->SetResolution(-1, 0); }, Image::BmpErrorSource::ImageInfo, 204));
    EXPECT_TRUE(
        TestSupport::RaisesInternal([&] { info->SetResolution(72, 0); }, Image::BmpErrorSource::ImageInfo, 205));
    info->SetResolution(300, 150);
    EXPECT_EQ(info->GetHorizontalResolution(), 300);
    EXPECT_EQ(info->GetVerticalResolution(), 150);
}

TEST_F(BmpImageInfoTest, BitsPerPixelOfEachForm)
{
    // The index is the numeric format value, so the table depends on the order of the enumeration.
    // Formats without a fixed pixel size give -1, which is a normal result, whereas -1 and 15 as
    // arguments raise an error.
    const int32_t expected[] = {-1, 1, 4, 8, 16, 16, 24, 32, 32, 4, 8, -1, -1};
    for (int32_t format = 0; format <= 12; ++format) {
        EXPECT_EQ(GetBitsPerPixel(format), expected[format]);
    }
    EXPECT_TRUE(TestSupport::RaisesInternal([] { GetBitsPerPixel(-1); }, Image::BmpErrorSource::ImageInfo, 282));
    EXPECT_TRUE(TestSupport::RaisesInternal([] { GetBitsPerPixel(15); }, Image::BmpErrorSource::ImageInfo, 282));
}

TEST_F(BmpImageInfoTest, AllocationFailuresWhileParsingLeakNothing)
{
    Bytes file = TestSupport::BuildBmpFile(Palette8(0, 256));
    bool succeeded = false;
    // Each pass makes a later allocation fail and repeats the whole parse, until a pass gets
    // through without reaching its failure point. The limit of 1000 ends the loop if that never
    // happens.
    for (int64_t failAt = 1; !succeeded; ++failAt) {
        ASSERT_LT(failAt, 1000);
        Qrn::CFailingMemoryManager manager(failAt);
        {
            // The inner block ends the use of the failing manager before its state is read and the
            // blocks are counted. The info dies earlier still, inside the try block, while that
            // manager is in use.
            Qrn::CMemoryManagerSwitcher use(&manager);
            try {
                Qrn::CPtr<CBmpImageInfo> info = Parse(file);
                EXPECT_EQ(info->GetColorMap()->GetColorCount(), 256);
            } catch (const Qrn::CMemoryException&) {
            }
        }
        succeeded = !manager.HasFailed();
        EXPECT_EQ(Qrn::GetLiveBlockCount(), baseline) << failAt;
    }
}

}  // namespace
