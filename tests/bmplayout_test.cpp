// The module's description of the BMP layout: the table of stored forms (which
// header fields select each is tested through the parse), the row strides and the
// row geometry of a page, the header versions, the reading of a page's head, the
// header encoder against the decoder, what the recorder's files measure, the span
// of a DIB and the resolution rule. Expected values are written out here, not
// computed with the description's own rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmp/bmplayout.h"
#include "bmp/bmpresolution.h"
#include "bmp/bmpstoredforms.h"

using namespace Image;
namespace Layout = Image::BmpLayout;

TEST(BmpLayoutTest, EachFormIsTheRowOfItsNumber)
{
    const char* const names[] = {
        "BPF_None",        "BPF_Palette1", "BPF_Palette4", "BPF_Palette8",         "BPF_Rgb555",
        "BPF_Bitfields16", "BPF_Rgb24",    "BPF_Rgb32",    "BPF_Bitfields32",      "BPF_Rle4",
        "BPF_Rle8",        "BPF_Jpeg",     "BPF_Png",      "BPF_AlphaBitfields16", "BPF_AlphaBitfields32"};
    ASSERT_EQ(Layout::StoredFormCount, 15);
    for (int32_t format = 0; format < Layout::StoredFormCount; ++format) {
        SCOPED_TRACE(format);
        EXPECT_EQ(Layout::StoredFormOf(format).format, format);
        EXPECT_EQ(std::string(Layout::StoredFormOf(format).name), names[format]);
    }
    EXPECT_FALSE(Layout::IsStoredForm(-1));
    EXPECT_FALSE(Layout::IsStoredForm(15));
}

TEST(BmpLayoutTest, FormsCarriedAndTheirColours)
{
    struct Case {
        TBmpPixelFormat format;
        bool palette, masks, colorMask, runLength, deep, readable;
    };
    const Case cases[] = {
        {BPF_None, false, false, false, false, false, false},
        {BPF_Palette1, true, false, false, false, false, true},
        {BPF_Palette4, true, false, false, false, false, true},
        {BPF_Palette8, true, false, false, false, false, true},
        {BPF_Rgb555, false, false, true, false, true, true},
        {BPF_Bitfields16, false, true, true, false, true, true},
        {BPF_Rgb24, false, false, false, false, true, true},
        {BPF_Rgb32, false, false, true, false, true, true},
        {BPF_Bitfields32, false, true, true, false, true, true},
        {BPF_Rle4, true, false, false, true, false, true},
        {BPF_Rle8, true, false, false, true, false, true},
        {BPF_Jpeg, false, false, false, false, false, false},
        {BPF_Png, false, false, false, false, false, false},
        {BPF_AlphaBitfields16, false, true, true, false, true, true},
        {BPF_AlphaBitfields32, false, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Layout::HasPalette(c.format), c.palette);
        EXPECT_EQ(Layout::HasMasks(c.format), c.masks);
        EXPECT_EQ(Layout::HasColorMask(c.format), c.colorMask);
        EXPECT_EQ(Layout::IsRunLength(c.format), c.runLength);
        EXPECT_EQ(Layout::IsDeep(c.format), c.deep);
        EXPECT_EQ(Layout::StoredFormOf(c.format).inFile, c.readable);
        EXPECT_EQ(Layout::StoredFormOf(c.format).inDib, c.readable);
    }
    EXPECT_FALSE(Layout::HasPalette(TBmpPixelFormat(15)));
    EXPECT_FALSE(Layout::IsDeep(TBmpPixelFormat(-1)));
}

// The alpha mask: always with the alpha bit-field forms, with the plain ones only
// where the header holds four masks inside it.
TEST(BmpLayoutTest, PagesThatStoreAnAlphaMask)
{
    struct Case {
        TBmpPixelFormat format;
        uint32_t headerSize;
        bool alpha;
    };
    const Case cases[] = {
        {BPF_Bitfields16, 40, false},     {BPF_Bitfields32, 52, false},     {BPF_Bitfields32, 56, true},
        {BPF_Bitfields16, 64, false},     {BPF_Bitfields32, 108, true},     {BPF_Bitfields16, 124, true},
        {BPF_AlphaBitfields32, 40, true}, {BPF_AlphaBitfields16, 52, true}, {BPF_AlphaBitfields32, 124, true},
        {BPF_Rgb32, 124, false},          {BPF_Rgb555, 108, false},         {BPF_Palette8, 124, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Layout::HasAlphaMask(c.format, c.headerSize), c.alpha) << c.format << " " << c.headerSize;
    }
    EXPECT_EQ(Layout::PixelFormatOf(16, 6), BPF_AlphaBitfields16);
    EXPECT_EQ(Layout::PixelFormatOf(32, 6), BPF_AlphaBitfields32);
    EXPECT_EQ(Layout::PixelFormatOf(24, 6), BPF_None);
}

TEST(BmpLayoutTest, RowsArePaddedToFourBytes)
{
    struct Case {
        int32_t bits;
        int64_t width, rowBytes, stride;
    };
    const Case cases[] = {
        {1, 1, 1, 4},
        {1, 32, 4, 4},
        {1, 33, 5, 8},
        {4, 9, 5, 8},
        {8, 5, 5, 8},
        {8, 8, 8, 8},
        {16, 3, 6, 8},
        {24, 3, 9, 12},
        {24, 4, 12, 12},
        {32, 1, 4, 4},
        {24, 0, 0, 0},
        {1, 32512, 4064, 4064},
        {32, 0x7FFFFFFF, 0x1FFFFFFFC, 0x1FFFFFFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits x " + std::to_string(c.width));
        EXPECT_EQ(Layout::RowBytes(c.bits, c.width), c.rowBytes);
        EXPECT_EQ(Layout::RowStride(c.bits, c.width), c.stride);
    }
    // The last stored row needs no padding; no rows, no bytes.
    EXPECT_EQ(Layout::StoredRowsSpan(24, 3, 2), 12u + 9u);
    EXPECT_EQ(Layout::StoredRowsSpan(24, 3, 0), 0u);
    EXPECT_EQ(Layout::StoredRowsSpan(24, 0, 5), 0u);
    // Files are read up to 0x7F00 pixels a side.
    EXPECT_EQ(Layout::MaxImageSide, 32512);
}

// The rows of a page as the readers and the writer place them: delivered top row
// first, stored bottom row first unless the stored height is negative.
TEST(BmpLayoutTest, RowGeometryPlacesEachDeliveredRow)
{
    const Layout::TRowGeometry up = Layout::RowGeometryOf(24, 3, 4);
    EXPECT_EQ(up.rowBytes, 9);
    EXPECT_EQ(up.stride, 12);
    EXPECT_EQ(up.lastRowBytes, 9);
    EXPECT_EQ(up.height, 4);
    EXPECT_TRUE(up.bottomUp);
    EXPECT_EQ(up.StoredRow(0), 3);
    EXPECT_EQ(up.StoredRow(3), 0);
    EXPECT_EQ(up.StoredOffset(0), 36);
    EXPECT_EQ(up.DeliveredStep(), -12);
    // Stored rows 1 and 2 take two strides; the block that ends with the last
    // stored row goes without its padding.
    EXPECT_EQ(up.StoredBlockBytes(1, 2), 24);
    EXPECT_EQ(up.StoredBlockBytes(2, 2), 21);
    EXPECT_EQ(up.Span(), 45u);

    const Layout::TRowGeometry down = Layout::RowGeometryOf(1, 10, -3);
    EXPECT_EQ(down.rowBytes, 2);
    EXPECT_EQ(down.stride, 4);
    EXPECT_EQ(down.height, 3);
    EXPECT_FALSE(down.bottomUp);
    EXPECT_EQ(down.StoredRow(0), 0);
    EXPECT_EQ(down.StoredOffset(2), 8);
    EXPECT_EQ(down.DeliveredStep(), 4);
    EXPECT_EQ(down.Span(), 10u);

    // The magnitude of the stored -2^31 needs more than 32 bits.
    EXPECT_EQ(Layout::HeightOf(-2147483647 - 1), 2147483648);
    EXPECT_EQ(Layout::RowGeometryOf(8, 1, -2147483647 - 1).height, 2147483648);
    // The 32-bit row limit counts the bits of a row.
    EXPECT_TRUE(Layout::RowGeometryOf(1, 2147483647, 1).withinRowLimit);
    EXPECT_FALSE(Layout::RowGeometryOf(2, 1073741824, 1).withinRowLimit);
    EXPECT_TRUE(Layout::RowGeometryOf(32, 67108863, 1).withinRowLimit);
    EXPECT_FALSE(Layout::RowGeometryOf(32, 67108864, 1).withinRowLimit);
    // Sides of any DIB header: the span is counted without overflow.
    EXPECT_EQ(Layout::RowGeometryOf(32, 2147483647, 2147483647).Span(), uint64_t(8589934588) * 2147483646 + 8589934588);
}

// The head of a file read as far as its bytes go: where the reading stops, what it
// needs to go on, and whether page opening would read a file of it.
TEST(BmpLayoutTest, PageHeadReadsAsFarAsItsBytesGo)
{
    // A 24-bit file of 3 x -2 pixels: file header, 40-byte info header, pixels at 54.
    std::vector<uint8_t> file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    Layout::PutLittleEndian32(file.data() + 10, 54);
    Layout::TInfoHeader h;
    h.headerSize = 40;
    h.width = 3;
    h.height = -2;
    h.planes = 1;
    h.bitCount = 24;
    Layout::EncodeInfoHeader(h, file.data() + 14);
    EXPECT_TRUE(Layout::IsSignature(file.data()));

    struct Case {
        uint64_t count;
        Layout::THeadReading reading;
        uint64_t needed;
    };
    const Case cases[] = {
        {0, Layout::HR_SizeFieldShort, 18}, {17, Layout::HR_SizeFieldShort, 18}, {18, Layout::HR_HeaderShort, 54},
        {53, Layout::HR_HeaderShort, 54},   {54, Layout::HR_Decoded, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const Layout::TPageHead head = Layout::ReadPageHead(file.data(), c.count, true);
        EXPECT_EQ(head.reading, c.reading);
        EXPECT_EQ(head.BytesNeeded(), c.needed);
    }
    Layout::TPageHead head = Layout::ReadPageHead(file.data(), file.size(), true);
    EXPECT_EQ(head.format, BPF_Rgb24);
    EXPECT_EQ(head.pixelDataOffsetField, 54u);
    EXPECT_EQ(head.layout.pixelDataOffset, 54);
    EXPECT_EQ(head.height, 2);
    EXPECT_EQ(head.rows.stride, 12);
    EXPECT_FALSE(head.rows.bottomUp);
    EXPECT_TRUE(head.FileIsReadable());

    // The same bytes as a DIB: no file header before the info header.
    const Layout::TPageHead dib = Layout::ReadPageHead(file.data() + 14, 40, false);
    EXPECT_EQ(dib.reading, Layout::HR_Decoded);
    EXPECT_EQ(dib.layout.dibPixelsOffset, 40);

    // Pages that page opening refuses: too wide for a file, a side of 0, a form not
    // read, an impossible header size (which stops the reading at the size field).
    Layout::PutLittleEndian32(file.data() + 18, 32513);
    EXPECT_FALSE(Layout::ReadPageHead(file.data(), file.size(), true).FileIsReadable());
    Layout::PutLittleEndian32(file.data() + 18, 32512);
    EXPECT_TRUE(Layout::ReadPageHead(file.data(), file.size(), true).FileIsReadable());
    Layout::PutLittleEndian32(file.data() + 22, 0);
    EXPECT_FALSE(Layout::ReadPageHead(file.data(), file.size(), true).FileIsReadable());
    Layout::PutLittleEndian32(file.data() + 22, 2);
    Layout::PutLittleEndian32(file.data() + 30, 4);  // JPEG
    EXPECT_FALSE(Layout::ReadPageHead(file.data(), file.size(), true).FileIsReadable());
    Layout::PutLittleEndian32(file.data() + 14, 13);
    head = Layout::ReadPageHead(file.data(), file.size(), true);
    EXPECT_EQ(head.reading, Layout::HR_ImpossibleSize);
    EXPECT_EQ(head.BytesNeeded(), 18u);
    EXPECT_FALSE(head.FileIsReadable());
}

TEST(BmpLayoutTest, HeaderVersionsByName)
{
    struct Case {
        uint32_t size;
        const char* name;
    };
    const Case cases[] = {
        {12, "core"},    {40, "v3"},       {52, "v3 + RGB masks"}, {56, "v3 + RGBA masks"}, {108, "v4"},
        {124, "v5"},     {16, "OS/2 2.x"}, {64, "OS/2 2.x"},       {41, "OS/2 2.x"},        {15, "unknown"},
        {65, "unknown"}, {0, "unknown"},   {125, "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(Layout::HeaderVersionName(c.size)), c.name) << c.size;
    const Case compressions[] = {
        {0, "none"},   {1, "RLE8"}, {2, "RLE4"}, {3, "bit fields"}, {4, "JPEG"}, {5, "PNG"}, {6, "alpha bit fields"},
        {7, "unknown"}};
    for (const Case& c : compressions) EXPECT_EQ(std::string(Layout::CompressionName(c.size)), c.name);
}

TEST(BmpLayoutTest, EncodedHeadersAreLittleEndianAndDecodeBack)
{
    Layout::TInfoHeader h;
    h.headerSize = 40;
    h.width = 0x01020304;
    h.height = -2;
    h.planes = 1;
    h.bitCount = 24;
    h.compression = 3;
    h.imageSize = 0xA0B0C0D0;
    h.xPelsPerMetre = 11811;
    h.yPelsPerMetre = -1;
    h.colorsUsed = 256;
    h.importantColors = 7;
    std::vector<uint8_t> info(Layout::InfoHeaderBytes, 0xEE);
    Layout::EncodeInfoHeader(h, info.data());
    const std::vector<uint8_t> expected = {40,   0,    0,    0,    4, 3, 2,    1,    0xFE, 0xFF, 0xFF, 0xFF, 1, 0,
                                           24,   0,    3,    0,    0, 0, 0xD0, 0xC0, 0xB0, 0xA0, 0x23, 0x2E, 0, 0,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0,    0,    7,    0,    0,    0};
    EXPECT_EQ(info, expected);
    const Layout::TInfoHeader back = Layout::DecodeInfoHeader(info.data(), uint32_t(info.size()));
    EXPECT_EQ(back.width, h.width);
    EXPECT_EQ(back.height, h.height);
    EXPECT_EQ(back.planes, h.planes);
    EXPECT_EQ(back.bitCount, h.bitCount);
    EXPECT_EQ(back.compression, h.compression);
    EXPECT_EQ(back.imageSize, h.imageSize);
    EXPECT_EQ(back.xPelsPerMetre, h.xPelsPerMetre);
    EXPECT_EQ(back.yPelsPerMetre, h.yPelsPerMetre);
    EXPECT_EQ(back.colorsUsed, h.colorsUsed);
    EXPECT_EQ(back.importantColors, h.importantColors);

    std::vector<uint8_t> file(Layout::FileHeaderBytes, 0xEE);
    Layout::EncodeFileHeader(1086, 1078, file.data());
    EXPECT_EQ(file, (std::vector<uint8_t>{'B', 'M', 0x3E, 4, 0, 0, 0, 0, 0, 0, 0x36, 4, 0, 0}));

    // One width per field, covering each header exactly.
    uint32_t fileBytes = 0, infoBytes = 0;
    for (uint8_t width : Layout::FileHeaderFieldBytes) fileBytes += width;
    for (uint8_t width : Layout::InfoHeaderFieldBytes) infoBytes += width;
    EXPECT_EQ(fileBytes, 14u);
    EXPECT_EQ(infoBytes, 40u);
}

TEST(BmpLayoutTest, WrittenFilesMeasure)
{
    struct Case {
        TImageType type;
        TBmpPixelFormat format;
        int64_t width, height, offset, size;
    };
    const Case cases[] = {
        {IT_BlackWhite, BPF_Palette1, 1, 1, 62, 66},
        {IT_Gray, BPF_Palette8, 5, 1, 1078, 1086},
        {IT_RGB, BPF_Rgb24, 3, 2, 54, 78},
        {IT_RGBA, BPF_Bitfields32, 3, 2, 122, 146},  // the v4 header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Layout::WrittenFormOf(c.type), c.format);
        const Layout::TStoredForm& form = Layout::StoredFormOf(c.format);
        EXPECT_EQ(Layout::WrittenPixelDataOffset(form), c.offset);
        EXPECT_EQ(Layout::WrittenFileBytes(form, c.width, c.height), c.size);
    }
    EXPECT_EQ(Layout::WrittenPaletteBytes(Layout::StoredFormOf(BPF_Palette4)), 64u);
    EXPECT_EQ(Layout::WrittenPaletteBytes(Layout::StoredFormOf(BPF_Bitfields32)), 0u);
    EXPECT_EQ(Layout::WrittenFormOf(TImageType(4)), BPF_None);
}

TEST(BmpLayoutTest, DibSpansHeaderTableAndPixels)
{
    struct Case {
        const char* name;
        uint32_t headerSize;
        uint16_t bitCount;
        uint32_t compression;
        int32_t width, height;
        uint32_t colorsUsed, imageSize;
        uint64_t span;
    };
    const Case cases[] = {
        {"rgb24, last row unpadded", 40, 24, 0, 3, 2, 0, 0, 40 + 12 + 9},
        {"top-down rgb24", 40, 24, 0, 3, -2, 0, 0, 40 + 12 + 9},
        {"palette8, 16 colours", 40, 8, 0, 4, 1, 16, 0, 40 + 64 + 4},
        {"core palette1", 12, 1, 0, 8, 1, 0, 0, 12 + 6 + 1},
        {"bit fields after a v3 header", 40, 16, 3, 2, 1, 0, 0, 40 + 12 + 4},
        {"bit fields inside a v5 header", 124, 32, 3, 1, 1, 0, 0, 124 + 4},
        {"rgb24 colour table", 40, 24, 0, 1, 1, 2, 0, 40 + 8 + 3},
        {"rle8 image size", 40, 8, 1, 100, 100, 0, 30, 40 + 1024 + 30},
        {"no rows", 40, 24, 0, 0, 5, 0, 0, 40},
        {"overlong colour table uncounted", 40, 24, 0, 1, 1, 65537, 0, 40 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout::TInfoHeader h;
        h.headerSize = c.headerSize;
        h.bitCount = c.bitCount;
        h.compression = c.compression;
        h.width = c.width;
        h.height = c.height;
        h.colorsUsed = c.colorsUsed;
        h.imageSize = c.imageSize;
        EXPECT_EQ(Layout::DibSpanOf(h), c.span);
    }
}

TEST(BmpLayoutTest, DibBytesNeededGrowWithWhatTheHeaderSays)
{
    Layout::TInfoHeader h;
    h.headerSize = 40;
    h.bitCount = 24;
    h.width = 3;
    h.height = 2;
    std::vector<uint8_t> dib(Layout::InfoHeaderBytes);
    Layout::EncodeInfoHeader(h, dib.data());
    EXPECT_EQ(Layout::DibBytesNeeded(dib.data(), 3), 4u);    // not even the size field
    EXPECT_EQ(Layout::DibBytesNeeded(dib.data(), 20), 40u);  // the header's own bytes
    EXPECT_EQ(Layout::DibBytesNeeded(dib.data(), 40), 61u);  // then the rows
    Layout::PutLittleEndian32(dib.data(), 13);               // refused unread
    EXPECT_EQ(Layout::DibBytesNeeded(dib.data(), 40), 4u);
    // A header that fills the window is followed by its rows; one byte longer is
    // refused once its first 40 bytes are read.
    Layout::PutLittleEndian32(dib.data(), 1148);
    EXPECT_EQ(Layout::DibBytesNeeded(dib.data(), 40), 1148u + 21u);
    Layout::PutLittleEndian32(dib.data(), 1149);
    EXPECT_EQ(Layout::DibBytesNeeded(dib.data(), 40), 40u);
    Layout::PutLittleEndian32(dib.data(), 0xFFFFFFF0u);
    EXPECT_EQ(Layout::DibBytesNeeded(dib.data(), 40), 40u);
}

TEST(BmpLayoutTest, ResolutionsRoundHalvesUpwards)
{
    struct Case {
        int64_t dpi, pelsPerMetre;
    };
    const Case toPels[] = {{0, 0}, {72, 2835}, {96, 3780}, {150, 5906}, {300, 11811}, {-150, -5905}};
    for (const Case& c : toPels) EXPECT_EQ(Layout::PelsPerMetreOfDpi(c.dpi), c.pelsPerMetre) << c.dpi;
    const Case toDpi[] = {{96, 3780}, {300, 11811}, {72, 2835}, {0, 19}, {1, 20}, {0, 0}, {54546194, 2147483647}};
    for (const Case& c : toDpi) EXPECT_EQ(Layout::DpiOfPelsPerMetre(c.pelsPerMetre), c.dpi) << c.pelsPerMetre;
    EXPECT_EQ(Layout::MaxHeaderDpi, 54546193);
    EXPECT_EQ(Layout::PelsPerMetreOfDpi(54546193), 2147483618);
    EXPECT_EQ(Layout::PelsPerMetreOfDpi(54546194), 2147483658);
}
