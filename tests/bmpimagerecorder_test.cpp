// Tests of the BMP recorder: headers, palettes, row order and padding of the files
// it writes, resolutions, and its refusals of mismatched pixel formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "bmp/bmplayout.h"
#include "bmperrorsources.h"
#include "bmpimagerecorder.h"
#include "bmpimagesaveparams.h"
#include "bmprowsink.h"
#include "image/imageservices.h"
#include "quarn/errorsources.h"
#include "quarn/factory.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/quarnerrors.h"
#include "support/strokeonly.h"
#include "support/writefailures.h"
#include "support/writingsupport.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::Bytes;
using TestSupport::CCaptureWriteStream;
using TestSupport::CFailingFile;
using TestSupport::ExpectWriteFailurePoints;
using TestSupport::Pixels;
using TestSupport::RaisesInternal;

namespace {

// An image whose type answers follow a script (the last one repeats), with the
// information and reader it is given.
class CScriptedImage : public IImage {
public:
    // The script must hold at least one type, because GetImageType falls back on types.size() - 1.
    // The info and the reader are kept in counting pointers, and the reader may be null.
    CScriptedImage(IImageInfo* info, std::vector<TImageType> types, Qrn::IObject* reader)
        : info(info), types(std::move(types)), reader(reader)
    {
    }
    CPtr<IImageInfo> GetImageInfo() override { return info; }
    TImageType GetImageType() override
    {
        // Every call uses up one answer until the last is reached, so the result depends on how
        // often the type was asked for. With a script of one entry the answer is constant.
        size_t i = typeCalls < types.size() ? typeCalls : types.size() - 1;
        ++typeCalls;
        return types[i];
    }
    CPtr<Qrn::IObject> GetImageReader() override { return reader; }
    CPtr<Qrn::IObject> GetImageWriter() override { return nullptr; }

private:
    CPtr<IImageInfo> info;
    std::vector<TImageType> types;
    size_t typeCalls = 0;
    CPtr<Qrn::IObject> reader;
};

// Sets the pixel format and leaves the other parameters as the constructor made them.
CPtr<IBmpImageSaveParams> Params(int32_t format)
{
    CPtr<IBmpImageSaveParams> params(new CBmpImageSaveParams);
    params->SetPixelFormat(format);
    return params;
}

// The 54 header bytes, built field by field.
Bytes Headers(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t offset, uint32_t hppm, uint32_t vppm)
{
    // Rows padded to whole 32-bit words.
    const uint32_t stride = (uint32_t(width) * bitsPerPixel + 31) / 32 * 4;
    Bytes b = {'B', 'M'};
    // The file size counts padded rows but no row data of its own: 9 pixels of 1 bit take (9 + 31)
    // / 32 * 4 = 4 bytes, so three rows behind offset 62 give 74.
    TestSupport::Put32(b, offset + uint32_t(height) * stride);
    TestSupport::Put16(b, 0);
    TestSupport::Put16(b, 0);
    TestSupport::Put32(b, offset);
    TestSupport::Put32(b, 40);
    TestSupport::Put32(b, uint32_t(width));
    TestSupport::Put32(b, uint32_t(height));
    TestSupport::Put16(b, 1);
    TestSupport::Put16(b, bitsPerPixel);
    // Compression is 0, and so is the image size field after it, although the size is known. The
    // two colour counts at the end are 0 as well, even for formats with a palette.
    TestSupport::Put32(b, 0);
    TestSupport::Put32(b, 0);
    TestSupport::Put32(b, hppm);
    TestSupport::Put32(b, vppm);
    TestSupport::Put32(b, 0);
    TestSupport::Put32(b, 0);
    return b;
}

// The levels fall as the index rises, so index 0 is white and 255 is black. The recorder can thus
// store gray pixel values unchanged and leave the inversion to the palette.
Bytes GrayPaletteBytes()
{
    Bytes b;
    for (int i = 0; i < 256; ++i) {
        uint8_t level = uint8_t(255 - i);
        b.insert(b.end(), {level, level, level, 0});
    }
    return b;
}

// Entry 0 is black and entry 1 white, so a set bit in the file means white, the opposite of the
// test pixels, where 1 is black.
const Bytes BlackWhitePaletteBytes = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The file the builder of the tests makes for `pixels` as the recorder should store them.
Bytes ExpectedFile(TImageType type, const Pixels& pixels, int32_t width, int32_t hppm, int32_t vppm)
{
    // Builds the expected file independently of the recorder, from a description, so both can be
    // compared byte for byte. Rows are handed over top first and unpadded, and the height is the
    // number of rows.
    TestSupport::BmpDescription d;
    d.width = width;
    d.height = int32_t(pixels.size());
    d.xPelsPerMeter = hppm;
    d.yPelsPerMeter = vppm;
    if (type == IT_RGB) {
        d.bitCount = 24;
        d.rows = pixels;
    } else if (type == IT_Gray) {
        d.bitCount = 8;
        for (int i = 0; i < 256; ++i) {
            uint8_t level = uint8_t(255 - i);
            d.palette.push_back({level, level, level, 0});
        }
        d.rows = pixels;
    } else {
        d.bitCount = 1;
        d.palette = TestSupport::BlackWhitePalette();
        for (const auto& row : pixels) {
            std::vector<uint8_t> indices;
            // The test pixels use 1 for black, the palette uses index 0. A row of one black pixel
            // becomes 0 followed by seven filling ones, which packs to 0x7F.
            for (uint8_t black : row) indices.push_back(black ? 0 : 1);
            // The bits beyond the width are left white.
            while (indices.size() % 8) indices.push_back(1);
            d.rows.push_back(TestSupport::PackRow(indices, 1));
        }
    }
    return TestSupport::BuildBmpFile(d);
}

class BmpImageRecorderTest : public ::testing::Test {};

// The smallest file has a part of each kind: 14 + 40 header bytes, 8 palette bytes and one row of
// 4 bytes make 66.
TEST_F(BmpImageRecorderTest, OneBlackWhitePixelMakesA66ByteFile)
{
    for (uint8_t black : {1, 0}) {
        SCOPED_TRACE(int(black));
        // Write failures are counted from 1, so 0 names none and the file takes everything.
        CFailingFile file(0);
        CPtr<IImage> image = TestSupport::MakeBlackWhiteImage({{black}}, 1);
        // Without save parameters the stored format follows from the image type, here one bit per
        // pixel with a palette of two entries.
        RecordBmpPage(nullptr, &file, image.Get());
        const Bytes expected = {
            'B',
            'M',
            66,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            62,
            0,
            0,
            0,  // file header
            40,
            0,
            0,
            0,
            1,
            0,
            0,
            0,
            1,
            0,
            0,
            0,
            1,
            0,
            1,
            0,  // size, width, height, planes, bits
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,  // compression, size, resolutions
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,  // colours
            0,
            0,
            0,
            0,
            0xFF,
            0xFF,
            0xFF,
            0,  // black, white
            uint8_t(black ? 0x7F : 0xFF),
            0,
            0,
            0,
        };
        EXPECT_EQ(expected, file.Contents());
        // The recording is passed as a function of the file, since the helper supplies the files
        // itself. It must therefore be repeatable with the same image.
        ExpectWriteFailurePoints([&](CFailingFile& f) { RecordBmpPage(nullptr, &f, image.Get()); }, expected);
    }
}

TEST_F(BmpImageRecorderTest, ThreeByTwoRgbMakesA78ByteFileBottomRowFirst)
{
    CFailingFile file(0);
    // A row of 9 bytes is padded to 12, so the file has 54 + 2 * 12 = 78 bytes. The bytes of a
    // pixel are stored in the order the image gives them; no channel is swapped.
    const Pixels pixels = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}};
    CPtr<IImage> image = TestSupport::MakeRGBImage(pixels, 3);
    RecordBmpPage(nullptr, &file, image.Get());
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0,  0, 0, 0, 54, 0,  0,  0,  40, 0,  0,  0,  3,  0, 0, 0,
        2,   0,   0,  0, 1, 0, 24, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0,
        0,   0,   0,  0, 0, 0, 0,  0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0,  // offset 54: the bottom row
        1,   2,   3,  4, 5, 6, 7,  8, 9, 0, 0,  0,                                        // offset 66: the top row
    };
    EXPECT_EQ(expected, file.Contents());
    ExpectWriteFailurePoints([&](CFailingFile& f) { RecordBmpPage(nullptr, &f, image.Get()); }, expected);
}

TEST_F(BmpImageRecorderTest, FiveByOneGrayMakesA1086ByteFile)
{
    CFailingFile file(0);
    CPtr<IImage> image = TestSupport::MakeGrayImage({{0, 1, 128, 254, 255}}, 5);
    RecordBmpPage(nullptr, &file, image.Get());
    const Bytes contents = file.Contents();
    // ASSERT is needed because the ranges below index up to byte 1078 and would run past a shorter
    // file. The size is 54 + 256 * 4 + 8 = 1086.
    ASSERT_EQ(1086u, contents.size());
    const Bytes headers = {
        'B', 'M', 0x3E, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0, 40, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 1,
        0,   8,   0,    0,    0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(headers, Bytes(contents.begin(), contents.begin() + 54));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0}), Bytes(contents.begin() + 54, contents.begin() + 58));
    // Entry 128 has level 255 - 128 = 127, or 0x7F. It is checked on its own, as are the first and
    // last entries, so that a failure shows which part of the palette is wrong.
    EXPECT_EQ((Bytes{0x7F, 0x7F, 0x7F, 0}), Bytes(contents.begin() + 54 + 4 * 128, contents.begin() + 58 + 4 * 128));
    EXPECT_EQ((Bytes{0, 0, 0, 0}), Bytes(contents.begin() + 1074, contents.begin() + 1078));
    EXPECT_EQ(GrayPaletteBytes(), Bytes(contents.begin() + 54, contents.begin() + 1078));
    EXPECT_EQ((Bytes{0, 1, 128, 254, 255, 0, 0, 0}), Bytes(contents.begin() + 1078, contents.end()));
    // The bytes just checked serve as the expected result here, so this call adds only the failing
    // writes.
    ExpectWriteFailurePoints([&](CFailingFile& f) { RecordBmpPage(nullptr, &f, image.Get()); }, contents);
    // A single row sits at the pixel data, beyond two strides: the file moved back by two.
    EXPECT_EQ(1086 - 16, file.GetPosition());
}

TEST_F(BmpImageRecorderTest, EveryKindAndSizeMatchesTheTestBuilder)
{
    for (TImageType type : {IT_BlackWhite, IT_Gray, IT_RGB}) {
        // The widths lie on and around multiples of 8 and 16 pixels, where the last byte of a
        // packed row and the padding to 32 bits change. Odd widths give RGB rows each possible
        // padding: width 1 needs one byte, width 2 two, width 3 three and width 4 none.
        for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33}) {
            for (int32_t height : {1, 2, 3, 5}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " " << width << "x" << height);
                const Pixels pixels = TestSupport::PatternPixels(type, width, height, uint32_t(width * 7 + height));
                CFailingFile file(0);
                {
                    CPtr<IImage> image = TestSupport::MakeImage(type, pixels, width, 200, 100);
                    RecordBmpPage(nullptr, &file, image.Get());
                }
                // 200 dpi gives (787400 + 50) / 100 = 7874 and 100 dpi gives 3937. The axes differ
                // so that an exchange is noticed.
                EXPECT_EQ(ExpectedFile(type, pixels, width, 7874, 3937), file.Contents());
            }
        }
    }
}

// The host's images offer packed rows, which the recorder takes; a host that offers
// strokes alone gets the same file, through the stroke drawing.
TEST_F(BmpImageRecorderTest, BlackWhitePagesAreTheSameFromPackedRowsAndFromStrokes)
{
    // The widths surround the byte limit at 8 and the word limits at 32 and 64, where errors in
    // joining strokes or packed bits would appear.
    for (int32_t width : {1, 7, 8, 9, 31, 32, 33, 64, 65, 100}) {
        for (int32_t height : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            const Pixels pixels = TestSupport::PatternPixels(IT_BlackWhite, width, height, uint32_t(width + height));
            CPtr<IImage> image = TestSupport::MakeBlackWhiteImage(pixels, width, 300, 300);
            // This check and the one after the wrapper make sure that the two recordings really
            // take different paths. If both images offered packed rows, or neither did, equal
            // files would prove nothing.
            ASSERT_TRUE(Qrn::DynamicCast<IPackedRowReader>(image->GetImageReader()));
            CPtr<IImage> strokesOnly(new TestSupport::CStrokeOnlyImage(image.Get()));
            ASSERT_FALSE(Qrn::DynamicCast<IPackedRowReader>(strokesOnly->GetImageReader()));
            CFailingFile packedFile(0), strokeFile(0);
            RecordBmpPage(nullptr, &packedFile, image.Get());
            RecordBmpPage(nullptr, &strokeFile, strokesOnly.Get());
            const Bytes expected = ExpectedFile(IT_BlackWhite, pixels, width, 11811, 11811);
            EXPECT_EQ(expected, packedFile.Contents());
            EXPECT_EQ(expected, strokeFile.Contents());
            ExpectWriteFailurePoints([&](CFailingFile& f) { RecordBmpPage(nullptr, &f, image.Get()); }, expected);
        }
    }
}

TEST_F(BmpImageRecorderTest, PackedRowsGoBottomUpTurnedOverAndPadded)
{
    // Width 12: two bytes a row, two alignment bytes; black is palette entry 0.
    CPtr<IImage> bw = TestSupport::MakeBlackWhiteImage(
        {{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}}, 12);
    CPtr<IPackedRowReader> reader = Qrn::CheckedCast<IPackedRowReader>(bw->GetImageReader());
    CFailingFile file(0);
    // Two row bytes from offset 0: without headers the file holds the rows alone.
    CPtr<CBmpToFileWriter> sink(new CBmpToFileWriter(&file, 2, 0));
    WritePackedRows(bw.Get(), reader.Get(), sink.Get());
    // The bottom row comes first. Its only black pixel, the ninth, clears the top bit of the
    // second byte: FF 7F. The top row starts with four black pixels, giving 0F, and ends with a
    // black twelfth pixel, giving EF, where the last four bits are white filling. Two zero bytes
    // pad each row.
    EXPECT_EQ((Bytes{0xFF, 0x7F, 0, 0, 0x0F, 0xEF, 0, 0}), file.Contents());
    CPtr<IImage> gray = TestSupport::MakeGrayImage({{1}}, 1);
    EXPECT_TRUE(RaisesInternal([&] { WritePackedRows(gray.Get(), reader.Get(), sink.Get()); },
                               Image::BmpErrorSource::ImageRecorder, 56));
}

TEST_F(BmpImageRecorderTest, MatchingSaveParamsWriteTheSameFile)
{
    struct Case {
        TImageType type;
        int32_t format;
    };
    // Each type is paired with the format the recorder picks without parameters, so the two files
    // must be equal. Comparing with the builder's file as well guards against both being wrong in
    // the same way.
    for (Case c : {Case{IT_BlackWhite, BPF_Palette1}, Case{IT_Gray, BPF_Palette8}, Case{IT_RGB, BPF_Rgb24}}) {
        SCOPED_TRACE(c.type);
        const Pixels pixels = TestSupport::PatternPixels(c.type, 6, 3, 5);
        CFailingFile withParams(0);
        CFailingFile without(0);
        {
            CPtr<IImage> image = TestSupport::MakeImage(c.type, pixels, 6);
            RecordBmpPage(Params(c.format).Get(), &withParams, image.Get());
            RecordBmpPage(nullptr, &without, image.Get());
        }
        EXPECT_EQ(without.Contents(), withParams.Contents());
        EXPECT_EQ(ExpectedFile(c.type, pixels, 6, 0, 0), withParams.Contents());
    }
}

TEST_F(BmpImageRecorderTest, ConvertsDotsPerInchToPixelsPerMetre)
{
    struct Case {
        int32_t dpi;
        int32_t ppm;
    };
    // The result is (dpi * 3937 + 50) / 100, rounded to the nearest. 150 dpi is an exact half,
    // 5905.5, and goes up to 5906. The product for 545462 is 2147483894, just above the 32-bit
    // limit.
    const std::vector<Case> cases = {
        {300, 11811},       {72, 2835},          {96, 3780},    {150, 5906},        {0, 0}, {1, 39}, {2, 79},
        {600, 23622},       {1200, 47244},       {2400, 94488}, {545460, 21474760},  // dpi * 3937 still fits 32 bits
        {545462, 21474839},                                                          // it does not: exact all the same
        {600000, 23622000}, {1000000, 39370000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(c.ppm, PelsPerMetreOfDpi(c.dpi));
        // Checks the table itself against the formula in 64 bits, so a mistyped expectation is not
        // mistaken for an error in the function.
        EXPECT_EQ(int64_t(c.ppm), (int64_t(c.dpi) * 3937 + 50) / 100);
    }
}

TEST_F(BmpImageRecorderTest, WritesEachAxisResolution)
{
    CFailingFile file(0);
    {
        CPtr<IImage> image = TestSupport::MakeRGBImage({{1, 2, 3}}, 1, 300, 150);
        RecordBmpPage(nullptr, &file, image.Get());
    }
    const Bytes contents = file.Contents();
    ASSERT_EQ(58u, contents.size());
    // Two different resolutions show that each one lands in its own field, 11811 across and 5906
    // down.
    EXPECT_EQ(Headers(1, 1, 24, 54, 11811, 5906), Bytes(contents.begin(), contents.begin() + 54));
}

TEST_F(BmpImageRecorderTest, HeaderStepWritesFieldByFieldAndReturnsRowBytes)
{
    struct Case {
        int32_t format;
        int32_t width;
        uint16_t bits;
        uint32_t offset;
        int32_t rowBytes;
    };
    // The row bytes returned are not padded to 32 bits: 9 pixels of 4 bits are 36 bits, so 5
    // bytes. The offset already counts the palette of the format, 54 + 16 * 4 = 118 for 4 bits,
    // although this step writes no palette.
    const std::vector<Case> cases = {
        {BPF_Palette1, 9, 1, 62, 2}, {BPF_Palette4, 9, 4, 118, 5},    {BPF_Palette8, 9, 8, 1078, 9},
        {BPF_Rgb555, 9, 16, 54, 18}, {BPF_Bitfields16, 3, 16, 54, 6}, {BPF_Rgb24, 9, 24, 54, 27},
        {BPF_Rgb32, 9, 32, 54, 36},
    };
    // 32-bit bit fields are written with the v4 header of images with alpha, whose
    // bytes bmpalphawriting_test.cpp spells out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CFailingFile file(0);
        Bytes filler(70, 0xAA);
        // The write leaves the position at 70, yet the headers have to land at 0, so the step must
        // move to the start itself. The filler also shows that it writes no further than byte 54:
        // the 16 bytes behind must stay 0xAA.
        file.Write(filler.data(), uint32_t(filler.size()));
        CPtr<IImageInfo> info = CreateImageInfo(c.width, 3, 96, 72);
        EXPECT_EQ(c.rowBytes, WriteBmpHeaders(&file, info.Get(), c.format));
        EXPECT_EQ(54, file.GetPosition());
        Bytes expected = Headers(c.width, 3, c.bits, c.offset, 3780, 2835);
        expected.insert(expected.end(), 70 - 54, 0xAA);
        EXPECT_EQ(expected, file.Contents());
        ExpectWriteFailurePoints(
            [&](CFailingFile& f) {
                // The filler goes in through Inner() and not through f, so the writes made on f
                // itself are only those of the header step. It is also passed as the last
                // argument, since it is in the file before the first header write.
                f.Inner().Write(filler.data(), uint32_t(filler.size()));
                WriteBmpHeaders(&f, info.Get(), c.format);
            },
            expected, filler);
    }
}

TEST_F(BmpImageRecorderTest, HeaderStepRefusesFormatsWithoutAnUncompressedHeader)
{
    CPtr<IImageInfo> info = CreateImageInfo(4, 4, 0, 0);
    // These are known formats, so they get past the lookup of the pixel size and are refused by
    // the recorder itself, with 295.
    for (int32_t format : {BPF_None, BPF_Rle4, BPF_Rle8, BPF_Jpeg, BPF_Png}) {
        SCOPED_TRACE(format);
        CFailingFile file(0);
        EXPECT_TRUE(RaisesInternal([&] { WriteBmpHeaders(&file, info.Get(), format); },
                                   Image::BmpErrorSource::ImageRecorder, 295));
        EXPECT_TRUE(file.Contents().empty());
    }
    // These numbers are no formats at all. The error has the source and number that
    // GetBitsPerPixel raises for such values, so it comes from the image information and not from
    // the recorder.
    for (int32_t format : {15, -1, 1000}) {
        SCOPED_TRACE(format);
        CFailingFile file(0);
        EXPECT_TRUE(
            RaisesInternal([&] { WriteBmpHeaders(&file, info.Get(), format); }, Image::BmpErrorSource::ImageInfo, 282));
        EXPECT_TRUE(file.Contents().empty());
    }
}

TEST_F(BmpImageRecorderTest, PaletteStep)
{
    struct Case {
        int32_t format;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {BPF_Palette1, BlackWhitePaletteBytes},
        {BPF_Palette8, GrayPaletteBytes()},
        {BPF_Palette4, {}},
        {BPF_Rgb555, {}},
        {BPF_Bitfields16, {}},
        {BPF_Rgb24, {}},
        {BPF_Rgb32, {}},
        {BPF_Bitfields32, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CFailingFile file(0);
        // Unlike the headers, the palette is written at the current position. Starting at 3 in an
        // empty file shows this: the palette follows three zero bytes and is not moved to 0 or 54.
        file.Seek(3, Qrn::CBaseFile::begin);
        EXPECT_EQ(int64_t(c.bytes.size()), WriteBmpPalette(&file, c.format));
        // A format without a palette from this step returns 0 and writes nothing. The seek alone
        // does not lengthen the file, so the contents stay empty.
        if (c.bytes.empty()) {
            EXPECT_TRUE(file.Contents().empty());
        } else {
            EXPECT_EQ(Concat({{0, 0, 0}, c.bytes}), file.Contents());
            ExpectWriteFailurePoints(
                [&](CFailingFile& f) {
                    f.Seek(3, Qrn::CBaseFile::begin);
                    WriteBmpPalette(&f, c.format);
                },
                Concat({{0, 0, 0}, c.bytes}));
        }
    }
}

// Save parameters whose pixel format does not fit the image: the internal error,
// and not a byte on file, not even the headers or the palette of the format.
TEST_F(BmpImageRecorderTest, MismatchedSaveParamsFailBeforeAnythingIsWritten)
{
    struct Case {
        TImageType type;
        int32_t format;
        // The number carried by the internal error. It depends on the image type and not on the
        // format asked for: 164 for RGB, 160 for gray and 149 for black and white.
        int line;
    };
    const std::vector<Case> cases = {
        {IT_RGB, BPF_Palette8, 164},      {IT_RGB, BPF_Palette1, 164},        {IT_RGB, BPF_Palette4, 164},
        {IT_RGB, BPF_Rgb32, 164},         {IT_Gray, BPF_Rgb24, 160},          {IT_Gray, BPF_Palette1, 160},
        {IT_Gray, BPF_Bitfields16, 160},  {IT_BlackWhite, BPF_Palette8, 149}, {IT_BlackWhite, BPF_Rgb24, 149},
        {IT_BlackWhite, BPF_Rgb555, 149},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " format " << c.format);
        CFailingFile file(0);
        {
            CPtr<IImage> image = TestSupport::MakeImage(c.type, TestSupport::PatternPixels(c.type, 5, 2, 1), 5, 72, 72);
            CPtr<IBmpImageSaveParams> params = Params(c.format);
            EXPECT_TRUE(RaisesInternal([&] { RecordBmpPage(params.Get(), &file, image.Get()); },
                                       Image::BmpErrorSource::ImageRecorder, c.line));
        }
        EXPECT_TRUE(file.Contents().empty());
    }
}

TEST_F(BmpImageRecorderTest, SaveParamsWithoutAHeaderFormatWriteNothing)
{
    for (TImageType type : {IT_BlackWhite, IT_Gray, IT_RGB}) {
        // None of these formats fits any of the types, yet the number is 295 and not that of a
        // mismatch. The check for a writable header format therefore comes before the comparison
        // with the image type.
        for (int32_t format : {BPF_None, BPF_Rle4, BPF_Rle8, BPF_Jpeg, BPF_Png}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " format " << format);
            CFailingFile file(0);
            CPtr<IImage> image = TestSupport::MakeImage(type, TestSupport::PatternPixels(type, 3, 3, 2), 3);
            CPtr<IBmpImageSaveParams> params = Params(format);
            EXPECT_TRUE(RaisesInternal([&] { RecordBmpPage(params.Get(), &file, image.Get()); },
                                       Image::BmpErrorSource::ImageRecorder, 295));
            EXPECT_TRUE(file.Contents().empty());
        }
        CFailingFile file(0);
        CPtr<IImage> image = TestSupport::MakeImage(type, TestSupport::PatternPixels(type, 3, 3, 2), 3);
        // An unknown format number fails earlier still, in the image information, whatever the
        // type of the image.
        CPtr<IBmpImageSaveParams> params = Params(15);
        EXPECT_TRUE(RaisesInternal([&] { RecordBmpPage(params.Get(), &file, image.Get()); },
                                   Image::BmpErrorSource::ImageInfo, 282));
        EXPECT_TRUE(file.Contents().empty());
    }
}

TEST_F(BmpImageRecorderTest, RefusesANullImageOrAnUnknownType)
{
    CFailingFile file(0);
    // A null image gives the same error with and without save parameters, so it is checked before
    // the two paths part.
    EXPECT_TRUE(
        RaisesInternal([&] { RecordBmpPage(nullptr, &file, nullptr); }, Image::BmpErrorSource::ImageRecorder, 123));
    EXPECT_TRUE(RaisesInternal([&] { RecordBmpPage(Params(BPF_Rgb24).Get(), &file, nullptr); },
                               Image::BmpErrorSource::ImageRecorder, 123));
    EXPECT_TRUE(file.Contents().empty());

    CPtr<IImageInfo> info = CreateImageInfo(2, 2, 0, 0);
    // The reader is null, which does not matter as long as the type is refused first. If the order
    // changed, the error would come from the reader instead.
    CPtr<IImage> odd(new CScriptedImage(info.Get(), {TImageType(7)}, nullptr));
    EXPECT_TRUE(
        RaisesInternal([&] { RecordBmpPage(nullptr, &file, odd.Get()); }, Image::BmpErrorSource::ImageRecorder, 49));
    EXPECT_TRUE(file.Contents().empty());
    // With save parameters no stored form fits the type either.
    EXPECT_TRUE(RaisesInternal([&] { RecordBmpPage(Params(BPF_Rgb24).Get(), &file, odd.Get()); },
                               Image::BmpErrorSource::ImageRecorder, 168));
    EXPECT_TRUE(file.Contents().empty());
}

TEST_F(BmpImageRecorderTest, RowLoopsRefuseOtherTypesAndEmptySizes)
{
    CFailingFile file(0);
    // The capture stands in for the sink and counts the calls, which lets the end of the test show
    // that no refused loop began to write.
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    CPtr<IImage> gray = TestSupport::MakeGrayImage({{1, 2}}, 2);
    CPtr<IImage> rgb = TestSupport::MakeRGBImage({{1, 2, 3}}, 1);
    CPtr<IImage> bw = TestSupport::MakeBlackWhiteImage({{1}}, 1);
    EXPECT_TRUE(
        RaisesInternal([&] { WriteStrokeRows(gray.Get(), capture.Get()); }, Image::BmpErrorSource::ImageRecorder, 56));
    EXPECT_TRUE(RaisesInternal([&] { WriteGrayRows(&file, capture.Get(), rgb.Get()); },
                               Image::BmpErrorSource::ImageRecorder, 76));
    EXPECT_TRUE(RaisesInternal([&] { WriteRGBRows(&file, capture.Get(), bw.Get()); },
                               Image::BmpErrorSource::ImageRecorder, 96));

    CPtr<IImageServices> services = Qrn::CheckedCast<IImageServices>(Qrn::DoCreateObject("Image.ImageServices"));
    struct Size {
        int32_t width;
        int32_t height;
    };
    // One zero side is enough for a refusal, so each side is tested alone and then both together.
    // The types are right here, so the error has a number of its own per loop: 61, 81 and 101
    // instead of 56, 76 and 96.
    for (Size s : {Size{0, 3}, Size{3, 0}, Size{0, 0}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        CPtr<IImageInfo> info = CreateImageInfo(s.width, s.height, 0, 0);
        CPtr<IImage> emptyBw = services->CreateEmptyRLEImage(info.Get());
        CPtr<IImage> emptyGray = services->CreateEmptyGrayImage(info.Get(), 0);
        CPtr<IImage> emptyRgb = services->CreateEmptyRGBImage(info.Get(), 0);
        EXPECT_TRUE(RaisesInternal([&] { WriteStrokeRows(emptyBw.Get(), capture.Get()); },
                                   Image::BmpErrorSource::ImageRecorder, 61));
        EXPECT_TRUE(RaisesInternal([&] { WriteGrayRows(&file, capture.Get(), emptyGray.Get()); },
                                   Image::BmpErrorSource::ImageRecorder, 81));
        EXPECT_TRUE(RaisesInternal([&] { WriteRGBRows(&file, capture.Get(), emptyRgb.Get()); },
                                   Image::BmpErrorSource::ImageRecorder, 101));
    }
    // Checked once for all the calls above: a refusal must come before the sink is started, not
    // merely before its first row.
    EXPECT_EQ(0, capture->beginCalls);
    EXPECT_TRUE(capture->rows.empty());
    EXPECT_TRUE(file.Contents().empty());
}

TEST_F(BmpImageRecorderTest, RowLoopsRefuseReadersOfAnotherKind)
{
    CFailingFile file(0);
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    CPtr<IImage> rgb = TestSupport::MakeRGBImage({{1, 2, 3}}, 1);
    CPtr<IImage> gray = TestSupport::MakeGrayImage({{1}}, 1);
    CPtr<IImageInfo> info = CreateImageInfo(1, 1, 0, 0);
    // The type passes the check of the loop, but the reader belongs to another kind of image. The
    // failure then comes from the cast, with Quarn's error source and not the recorder's.
    CPtr<IImage> grayWithRgbReader(new CScriptedImage(info.Get(), {IT_Gray}, rgb->GetImageReader().Get()));
    CPtr<IImage> rgbWithGrayReader(new CScriptedImage(info.Get(), {IT_RGB}, gray->GetImageReader().Get()));
    CPtr<IImage> bwWithGrayReader(new CScriptedImage(info.Get(), {IT_BlackWhite}, gray->GetImageReader().Get()));
    // A missing reader is reported in the same way as a wrong one, so the loop never calls through
    // a null pointer.
    CPtr<IImage> bwWithNoReader(new CScriptedImage(info.Get(), {IT_BlackWhite}, nullptr));
    EXPECT_TRUE(RaisesInternal([&] { WriteGrayRows(&file, capture.Get(), grayWithRgbReader.Get()); },
                               Qrn::QuarnErrorSource::Errors, 140));
    EXPECT_TRUE(RaisesInternal([&] { WriteRGBRows(&file, capture.Get(), rgbWithGrayReader.Get()); },
                               Qrn::QuarnErrorSource::Errors, 140));
    EXPECT_TRUE(RaisesInternal([&] { WriteStrokeRows(bwWithGrayReader.Get(), capture.Get()); },
                               Qrn::QuarnErrorSource::Errors, 140));
    EXPECT_TRUE(RaisesInternal([&] { WriteStrokeRows(bwWithNoReader.Get(), capture.Get()); },
                               Qrn::QuarnErrorSource::Errors, 140));
    EXPECT_TRUE(capture->rows.empty());
}

TEST_F(BmpImageRecorderTest, BlackWhiteRowsGoBottomUpWithTheirStrokes)
{
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    CPtr<IImage> bw = TestSupport::MakeBlackWhiteImage({{1, 0, 0, 1, 1}, {0, 0, 0, 0, 0}, {0, 1, 1, 1, 0}}, 5);
    WriteStrokeRows(bw.Get(), capture.Get());
    // Builds the bytes of one row: pairs of the first black column and the column behind the last,
    // as 16-bit numbers, closed by the pair 32767, -1. A white row is thus not empty but consists
    // of the closing pair alone, 4 bytes.
    auto strokes = [](std::vector<int16_t> values) {
        values.push_back(32767);
        values.push_back(-1);
        Bytes b;
        for (int16_t v : values) TestSupport::Put16(b, uint16_t(v));
        return b;
    };
    ASSERT_EQ(3u, capture->rows.size());
    EXPECT_EQ(strokes({1, 4}), capture->rows[0]);  // the bottom row first
    EXPECT_EQ(strokes({}), capture->rows[1]);
    // The top row 1 0 0 1 1 has the strokes 0 to 1 and 3 to 5. The second ends at the width, which
    // is one past the last column.
    EXPECT_EQ(strokes({0, 1, 3, 5}), capture->rows[2]);
    EXPECT_EQ(1, capture->beginCalls);
    EXPECT_EQ(1, capture->endCalls);
}

TEST_F(BmpImageRecorderTest, GrayAndRgbRowsGoTopDownAndTheFileMovesBack)
{
    // Rows are given top first; after each one the file moves back two strides when
    // it lies beyond them.
    struct Case {
        int64_t start;
        int64_t endPosition;
    };
    // Five pixels have a stride of 8, so the file must lie beyond 16 after the row. From 8 it ends
    // at 16, which is not beyond, and stays. From 9 it ends at 17 and moves back to 1. From 54 it
    // ends at 62 and moves back to 46.
    for (Case c : {Case{0, 8}, Case{8, 16}, Case{9, 1}, Case{54, 46}}) {
        SCOPED_TRACE(c.start);
        CFailingFile file(0);
        {
            CPtr<IImage> gray = TestSupport::MakeGrayImage({{1, 2, 3, 4, 5}}, 5);
            CPtr<CWriteImageStream> sink(new CBmpToFileWriter(&file, 5, c.start));
            WriteGrayRows(&file, sink.Get(), gray.Get());
        }
        EXPECT_EQ(c.endPosition, file.GetPosition());
    }
    CPtr<CCaptureWriteStream> capture(new CCaptureWriteStream);
    CFailingFile file(0);
    file.Seek(100, Qrn::CBaseFile::begin);
    CPtr<IImage> rgb = TestSupport::MakeRGBImage({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 2);
    // Stepping back two strides after a row turns rows given top first into a file stored bottom
    // up: a row from p ends at p + 8, and 16 less is p - 8, the place of the row above.
    WriteRGBRows(&file, capture.Get(), rgb.Get());
    ASSERT_EQ(2u, capture->rows.size());
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), capture->rows[0]);
    EXPECT_EQ((Bytes{7, 8, 9, 10, 11, 12}), capture->rows[1]);
    // Both rows take the step, since 100 and 84 are each beyond 16. The rows are 6 bytes wide and
    // the stride is 8, so the file ends at 68.
    EXPECT_EQ(100 - 2 * 2 * 8, file.GetPosition());  // the capture does not move the file
}

TEST_F(BmpImageRecorderTest, WriteFailuresPropagateAndReleaseEverything)
{
    for (TImageType type : {IT_BlackWhite, IT_Gray, IT_RGB}) {
        const Pixels pixels = TestSupport::PatternPixels(type, 7, 3, 3);
        CPtr<IImage> image = TestSupport::MakeImage(type, pixels, 7);
        // A first recording without failures finds out how many writes there are. The loop then
        // lets each of them fail in turn, the first and the last included.
        CFailingFile counting(0);
        RecordBmpPage(nullptr, &counting, image.Get());
        for (int32_t failAt = 1; failAt <= counting.WriteCalls(); ++failAt) {
            SCOPED_TRACE(testing::Message() << "type " << type << " write " << failAt);
            CFailingFile file(failAt, L"full.bmp");
            // The error must reach the caller with the name of the file and the text of the
            // failure, not replaced by an error of the recorder.
            EXPECT_TRUE(TestSupport::RaisesCheck([&] { RecordBmpPage(nullptr, &file, image.Get()); }, "ERR_FILE_WRITE",
                                                 L"full.bmp", L"disk full", L""));
        }
        // After all the failed recordings only the local pointer may hold the image. A higher
        // count would mean that a stream or reader kept its reference when the exception passed.
        EXPECT_EQ(1, image->GetRefCount());
    }
}

}  // namespace
