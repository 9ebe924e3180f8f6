// The header forms that real writers produce, read through the loaded module from
// files and from DIBs: the 12-byte core header, short OS/2 2.x headers, the colour
// table of deep DIBs, impossible header sizes, the extreme stored height, and
// resolutions beyond 32-bit products.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp/bmplayout.h"
#include "bmpimageinfo.h"
#include "image/imageservices.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"
#include "support/quarnerrors.h"
#include "support/readingfixtures.h"
#include "support/writingsupport.h"

using namespace Image;
using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::PaletteEntry;

namespace {

const char* const InvalidFile = "ERR_IMAGE_INVALID_IMAGE_FILE";
const char* const TooBig = "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG";

// A fixture of the reading support, picked by its name.
BmpDescription Fixture(const std::string& name, int32_t width = 7, int32_t height = 3)
{
    for (const TestSupport::NamedFixture& f : TestSupport::UncompressedFixtures(width, height, false)) {
        if (f.name == name) return f.description;
    }
    throw std::runtime_error("no fixture " + name);
}

BmpDescription WithHeader(BmpDescription d, uint32_t headerSize)
{
    d.headerSize = headerSize;
    d.masksInHeader = d.hasMasks && TestSupport::MasksInsideHeaderOf(headerSize);
    return d;
}

// Fields that a short or core header does not hold are zero for the reader.
BmpDescription Truncated(BmpDescription d, uint32_t headerSize)
{
    d = WithHeader(d, headerSize);
    if (headerSize <= BmpLayout::ColorsUsedField) d.colorsUsed = 0;
    if (headerSize <= BmpLayout::XPelsPerMetreField) d.xPelsPerMeter = d.yPelsPerMeter = 0;
    return d;
}

std::vector<PaletteEntry> Table(int n)
{
    std::vector<PaletteEntry> t;
    for (int i = 0; i < n; ++i) t.push_back({uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0});
    return t;
}

// A deep page with a colour table of `n` entries that the colours-used field counts.
BmpDescription WithColorTable(BmpDescription d, int n)
{
    d.colorTable = Table(n);
    d.colorsUsed = uint32_t(n);
    return d;
}

void SetLe32(Bytes& b, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[offset + size_t(i)] = uint8_t(v >> (8 * i));
}

class BmpHeaderFormsTest : public ::testing::Test {
protected:
    void SetUp() override { format = TestSupport::LoadedBmpFormat(); }

    std::string Write(const Bytes& bytes, const std::string& tag)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("headers_") + test->name() + "_" + tag + ".bmp";
        for (char& c : name) {
            if (c == ' ' || c == '/' || c == ',') c = '_';
        }
        return TestSupport::WriteTempFile(name, bytes);
    }

    Qrn::CPtr<IImageFile> Open(const std::string& path)
    {
        return format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
    }

    TestSupport::DecodedImage DecodeFile(const std::string& path)
    {
        Qrn::CPtr<IImage> image = Open(path)->OpenImagePage(0);
        return TestSupport::DecodeImage(image.Get());
    }

    TestSupport::DecodedImage DecodeDib(const Bytes& dib)
    {
        Qrn::CPtr<IImage> image = format->CreateImageFromDIB(dib.data(), 0);
        return TestSupport::DecodeImage(image.Get());
    }

    Qrn::CPtr<IBmpImageFileFormat> format;
};

// How a DIB of the page's bytes reads: as the file does, or, for a core header
// whose file header's pixel offset shortened the palette, with the whole 2^bits
// entries, since a DIB has no pixel offset; its pixels then lie after them.
enum TDibOutcome { DibAsFile, DibFullPalette };

struct FormCase {
    std::string name;
    BmpDescription description;
    TDibOutcome dib;
    int32_t colors;  // colours that the page's palette holds
};

std::vector<FormCase> FormCases()
{
    std::vector<FormCase> cases;
    // Core headers: 16-bit sizes, 3-byte palette entries of 2^bits colours.
    cases.push_back({"core 1-bit black and white", Truncated(Fixture("1-bit black and white"), 12), DibAsFile, 2});
    cases.push_back({"core 1-bit colour", Truncated(Fixture("1-bit colour"), 12), DibAsFile, 2});
    cases.push_back({"core 4-bit gray", Truncated(Fixture("4-bit gray"), 12), DibAsFile, 16});
    cases.push_back({"core 8-bit gray", Truncated(Fixture("8-bit gray"), 12), DibAsFile, 256});
    cases.push_back({"core 24-bit", Truncated(Fixture("24-bit"), 12), DibAsFile, 0});
    BmpDescription wide = Truncated(Fixture("24-bit", 300, 2), 12);
    cases.push_back({"core 24-bit, 300 wide", wide, DibAsFile, 0});
    // The file's pixel offset leaves room for 5 of the 16 entries; no whole entry
    // fits before the pixels of the last one, so its palette is empty.
    cases.push_back(
        {"core 4-bit, short palette", Truncated(Fixture("4-bit colour, 5 colours used"), 12), DibFullPalette, 5});
    BmpDescription empty = Truncated(Fixture("8-bit colour, 200 colours used"), 12);
    empty.palette.clear();
    empty.gapBeforePixels = 2;
    cases.push_back({"core 8-bit, no whole entry", empty, DibFullPalette, 0});
    BmpDescription hotspot = Truncated(Fixture("24-bit"), 12);
    hotspot.reserved[0] = 0x1234;
    hotspot.reserved[1] = 0xFFFF;
    cases.push_back({"core 24-bit, hotspot", hotspot, DibAsFile, 0});

    // Short OS/2 2.x headers. After 16 bytes, the old 40-byte read took the first
    // palette entry for the compression (1: run-length) and the fifth for the
    // colours used (3); after 20 bytes, the fourth entry for the colours used (2).
    BmpDescription short16 = Truncated(Fixture("8-bit colour, 200 colours used"), 16);
    short16.palette.resize(256, PaletteEntry{9, 8, 7, 0});
    short16.palette[0] = {1, 0, 0, 0};
    short16.palette[4] = {3, 0, 0, 0};
    cases.push_back({"16-byte 8-bit", short16, DibAsFile, 256});
    BmpDescription short20 = Truncated(Fixture("4-bit gray"), 20);
    short20.palette[3] = {2, 0, 0, 0};
    cases.push_back({"20-byte 4-bit", short20, DibAsFile, 16});
    cases.push_back({"20-byte 16-bit bit fields", Truncated(Fixture("16-bit 5-6-5 bit fields"), 20), DibAsFile, 0});
    cases.push_back({"24-byte 32-bit", Truncated(Fixture("32-bit"), 24), DibAsFile, 0});
    cases.push_back(
        {"36-byte 8-bit, 16 colours used", Truncated(Fixture("8-bit gray, 16 colours used"), 36), DibAsFile, 16});

    // Deep pages with a colour table: the DIB's pixels follow it, the file's pixel
    // data offset skips it.
    cases.push_back({"24-bit, no table", WithColorTable(Fixture("24-bit"), 0), DibAsFile, 0});
    cases.push_back({"24-bit, 1 entry", WithColorTable(Fixture("24-bit"), 1), DibAsFile, 0});
    cases.push_back({"16-bit bit fields, 16 entries after the masks",
                     WithColorTable(Fixture("16-bit 5-6-5 bit fields"), 16), DibAsFile, 0});
    cases.push_back({"32-bit, 256 entries", WithColorTable(Fixture("32-bit"), 256), DibAsFile, 0});
    cases.push_back({"16-bit 5-5-5, 300 entries", WithColorTable(Fixture("16-bit 5-5-5"), 300), DibAsFile, 0});
    cases.push_back({"32-bit bit fields in a 56-byte header, 300 entries",
                     WithColorTable(Fixture("32-bit 10-10-10 bit fields, 56-byte header"), 300), DibAsFile, 0});
    return cases;
}

TEST_F(BmpHeaderFormsTest, EveryFormDecodesExactlyFromFilesAndDibs)
{
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.name);
        const BmpDescription& d = c.description;
        const TestSupport::DecodedImage expected = TestSupport::ExpectedImage(d);
        const std::string path = Write(TestSupport::BuildBmpFile(d), c.name);
        Qrn::CPtr<IBmpImageInfo> info = Qrn::CheckedCast<IBmpImageInfo>(Open(path)->GetImageInfo(0));
        EXPECT_EQ(info->GetWidth(), d.width);
        EXPECT_EQ(info->GetHeight(), d.height);
        EXPECT_EQ(info->GetColorMap()->GetColorCount(), c.colors);
        // Without resolution fields the page has none.
        const int32_t dpi = d.xPelsPerMeter == 0 ? 0 : 96;
        EXPECT_EQ(info->GetHorizontalResolution(), dpi);
        EXPECT_EQ(info->GetVerticalResolution(), dpi);
        TestSupport::ExpectSameImage(DecodeFile(path), expected);
        Bytes dib = TestSupport::BuildDib(d);
        if (c.dib == DibAsFile) {
            TestSupport::ExpectSameImage(DecodeDib(dib), expected);
            continue;
        }
        // Zeros after the bytes built, as far as the longer palette and the pixels
        // after it reach.
        const BmpLayout::TInfoHeader header = BmpLayout::DecodeInfoHeader(dib.data(), uint32_t(dib.size()));
        dib.resize(std::max<size_t>(size_t(BmpLayout::DibSpanOf(header)), BmpLayout::DibHeaderWindow), 0);
        Qrn::CPtr<IImage> image = format->CreateImageFromDIB(dib.data(), 0);
        Qrn::CPtr<IBmpImageInfo> dibInfo = Qrn::CheckedCast<IBmpImageInfo>(image->GetImageInfo());
        EXPECT_EQ(dibInfo->GetColorMap()->GetColorCount(), 1 << d.bitCount);
        EXPECT_EQ(dibInfo->GetWidth(), d.width);
        EXPECT_EQ(dibInfo->GetHeight(), d.height);
        EXPECT_EQ(TestSupport::DecodeImage(image.Get()).rows.size(), size_t(d.height));
    }
}

TEST_F(BmpHeaderFormsTest, CoreHeaderFieldsAreSixteenBitsWide)
{
    // 127 x 64 read as the 40-byte form would be 4194431 x 524289.
    BmpDescription d = Truncated(Fixture("8-bit gray", 127, 64), 12);
    const std::string path = Write(TestSupport::BuildBmpFile(d), "127x64");
    Qrn::CPtr<IBmpImageInfo> info = Qrn::CheckedCast<IBmpImageInfo>(Open(path)->GetImageInfo(0));
    EXPECT_EQ(info->GetWidth(), 127);
    EXPECT_EQ(info->GetHeight(), 64);
    EXPECT_EQ(info->GetPixelFormat(), BPF_Palette8);
    TestSupport::ExpectSameImage(DecodeFile(path), TestSupport::ExpectedImage(d));
    // The largest core width is above the file limit, not on the DIB path.
    BmpDescription widest = Truncated(Fixture("1-bit colour", 65535, 1), 12);
    const std::string widestPath = Write(TestSupport::BuildBmpFile(widest), "widest");
    const std::wstring name(widestPath.begin(), widestPath.end());
    EXPECT_TRUE(TestSupport::RaisesCheck([&] { Open(widestPath)->OpenImagePage(0); }, TooBig, name.c_str()));
    TestSupport::ExpectSameImage(DecodeDib(TestSupport::BuildDib(widest)), TestSupport::ExpectedImage(widest));
}

TEST_F(BmpHeaderFormsTest, ImpossibleHeaderSizesAreInvalid)
{
    for (uint32_t size : {0u, 1u, 11u, 13u, 15u}) {
        SCOPED_TRACE(size);
        // Otherwise a sound 40-byte header and its pixels.
        BmpDescription d = Fixture("24-bit");
        d.headerSize = size;
        const std::string path = Write(TestSupport::BuildBmpFile(d), std::to_string(size));
        const std::wstring name(path.begin(), path.end());
        Qrn::CPtr<IImageFile> file = Open(path);
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { file->GetImageInfo(0); }, InvalidFile, name.c_str(), L"", L""));
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { file->OpenImagePage(0); }, InvalidFile, name.c_str(), L"", L""));
        Bytes dib = TestSupport::BuildDib(d);
        EXPECT_TRUE(
            TestSupport::RaisesCheck([&] { format->CreateImageFromDIB(dib.data(), 0); }, InvalidFile, L"", L"", L""));
    }
    // Nothing past the size field is read: the file may end right there.
    Bytes sizeOnly = TestSupport::BuildBmpFile(Fixture("24-bit"));
    sizeOnly.resize(BmpLayout::FileHeaderBytes + 4);
    SetLe32(sizeOnly, BmpLayout::FileHeaderBytes, 13);
    const std::string path = Write(sizeOnly, "size-only");
    const std::wstring name(path.begin(), path.end());
    EXPECT_TRUE(TestSupport::RaisesCheck([&] { Open(path)->GetImageInfo(0); }, InvalidFile, name.c_str()));
}

TEST_F(BmpHeaderFormsTest, ColorTablesBeyondAnyWriterAreInvalidInDibs)
{
    BmpDescription d = Fixture("24-bit");
    d.colorsUsed = 65537;
    Bytes dib = TestSupport::BuildDib(d);
    dib.resize(BmpLayout::DibHeaderWindow, 0);
    EXPECT_TRUE(
        TestSupport::RaisesCheck([&] { format->CreateImageFromDIB(dib.data(), 0); }, InvalidFile, L"", L"", L""));
    // A file's pixel data offset says where its pixels are, whatever the count.
    const std::string path = Write(TestSupport::BuildBmpFile(d), "65537");
    TestSupport::ExpectSameImage(DecodeFile(path), TestSupport::ExpectedImage(d));
}

TEST_F(BmpHeaderFormsTest, StoredHeightOfMinusTwoToTheThirtyOne)
{
    const size_t heightField = size_t(BmpLayout::FileHeaderBytes + BmpLayout::HeightField);
    for (uint16_t bitCount : {uint16_t(24), uint16_t(2)}) {
        SCOPED_TRACE(bitCount);
        BmpDescription d = Fixture("24-bit", 1, 1);
        d.bitCount = bitCount;
        d.rows = {Bytes(size_t(TestSupport::RowBytes(1, bitCount)), 0)};
        Bytes file = TestSupport::BuildBmpFile(d);
        SetLe32(file, heightField, 0x80000000u);
        const std::string path = Write(file, std::to_string(bitCount));
        const std::wstring name(path.begin(), path.end());
        // Too big, before the format is looked at.
        EXPECT_TRUE(
            TestSupport::RaisesCheck([&] { Open(path)->OpenImagePage(0); }, TooBig, name.c_str(), L"32512 x 32512"));
        Bytes dib(file.begin() + BmpLayout::FileHeaderBytes, file.end());
        dib.resize(BmpLayout::DibHeaderWindow, 0);
        if (bitCount == 24) {
            EXPECT_TRUE(TestSupport::RaisesCheck([&] { format->CreateImageFromDIB(dib.data(), 0); }, InvalidFile, L"",
                                                 L"", L""));
        }
    }
}

TEST_F(BmpHeaderFormsTest, ResolutionsBeyondThirtyTwoBitProductsAreExact)
{
    BmpDescription d = Fixture("24-bit", 1, 1);
    d.xPelsPerMeter = 21474838;  // 545462.4 dpi
    d.yPelsPerMeter = 2147483647;
    const std::string path = Write(TestSupport::BuildBmpFile(d), "read");
    Qrn::CPtr<IImageInfo> info = Open(path)->GetImageInfo(0);
    EXPECT_EQ(info->GetHorizontalResolution(), 545462);
    EXPECT_EQ(info->GetVerticalResolution(), 54546194);  // 54546193.73 dpi

    // Written: 9999999 dpi is 393699960.63 pixels per metre; the largest resolution
    // gives more than 32 bits hold and is clamped.
    Qrn::CPtr<IImage> image = TestSupport::MakeRGBImage({{1, 2, 3}}, 1, 9999999, 2147483647);
    TestSupport::CFailingFile out(0);
    {
        Qrn::CPtr<IImageFileWriter> writer = format->CreateWriter(&out);
        writer->AddImagePage(image.Get(), nullptr);
    }
    const Bytes written = out.Contents();
    ASSERT_GE(written.size(), size_t(BmpLayout::FileHeaderBytes + BmpLayout::InfoHeaderBytes));
    const uint8_t* header = written.data() + BmpLayout::FileHeaderBytes;
    EXPECT_EQ(BmpLayout::LittleEndian32(header + BmpLayout::XPelsPerMetreField), 393699961u);
    EXPECT_EQ(BmpLayout::LittleEndian32(header + BmpLayout::YPelsPerMetreField), 2147483647u);
}

TEST_F(BmpHeaderFormsTest, HeadersReadBeforeDecodeAsBefore)
{
    // 40-, 56- and 124-byte headers of every uncompressed form, the full 8-bit
    // palettes after the longest header included.
    for (uint32_t headerSize : {40u, 56u, 124u}) {
        for (const TestSupport::NamedFixture& f : TestSupport::UncompressedFixtures(5, 3, false)) {
            SCOPED_TRACE(testing::Message() << f.name << ", header " << headerSize);
            const BmpDescription d = WithHeader(f.description, headerSize);
            const TestSupport::DecodedImage expected = TestSupport::ExpectedImage(d);
            TestSupport::ExpectSameImage(DecodeFile(Write(TestSupport::BuildBmpFile(d), "old")), expected);
            TestSupport::ExpectSameImage(DecodeDib(TestSupport::BuildDib(d)), expected);
        }
    }
}

TEST_F(BmpHeaderFormsTest, TheParseRecordsTheLayout)
{
    struct Case {
        std::string name;
        BmpDescription d;
        bool file;
        int64_t tableOffset;
        uint32_t entryBytes, entryCount, colorTableCount;
        int64_t pixels;  // the file header's pixel data offset, or where a DIB's pixels begin
    };
    BmpDescription masks108 = WithHeader(Fixture("16-bit 5-6-5 bit fields"), 108);
    masks108.compression = 3;
    const Case cases[] = {
        {"8-bit, 16 colours, file", Fixture("8-bit gray, 16 colours used"), true, 54, 4, 16, 0, 118},
        {"8-bit, 16 colours, DIB", Fixture("8-bit gray, 16 colours used"), false, 40, 4, 16, 0, 104},
        {"core 4-bit, file", Truncated(Fixture("4-bit gray"), 12), true, 26, 3, 16, 0, 74},
        {"core 4-bit, DIB", Truncated(Fixture("4-bit gray"), 12), false, 12, 3, 16, 0, 60},
        {"core 4-bit, 5 entries, file", Truncated(Fixture("4-bit colour, 5 colours used"), 12), true, 26, 3, 5, 0, 41},
        // 16 bytes hold no compression field: 5-5-5 without masks.
        {"16-byte 16-bit, DIB", Truncated(Fixture("16-bit 5-5-5"), 16), false, 16, 0, 0, 0, 16},
        {"20-byte bit fields, DIB", Truncated(Fixture("16-bit 5-6-5 bit fields"), 20), false, 20, 4, 3, 0, 32},
        {"108-byte bit fields, DIB", masks108, false, 40, 4, 4, 0, 108},  // the alpha mask too
        {"64-byte bit fields, DIB", WithHeader(Fixture("32-bit bit fields, 64-byte header"), 64), false, 64, 4, 3, 0,
         76},
        {"24-bit, 300-entry table, DIB", WithColorTable(Fixture("24-bit"), 300), false, 40, 0, 0, 300, 1240},
        {"bit fields, 16-entry table, DIB", WithColorTable(Fixture("16-bit 5-6-5 bit fields"), 16), false, 40, 4, 3, 16,
         116},
        {"24-bit, 300-entry table, file", WithColorTable(Fixture("24-bit"), 300), true, 54, 0, 0, 300, 1254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.file ? TestSupport::BuildBmpFile(c.d) : TestSupport::BuildDib(c.d);
        Qrn::CMemoryFile file(1024);
        file.Write(bytes.data(), uint32_t(bytes.size()));
        Qrn::CPtr<CBmpImageInfo> info(new CBmpImageInfo());
        ParseBmpHeaders(c.file, *info, file);
        const BmpLayout::TPageLayout& layout = info->layout;
        EXPECT_EQ(layout.headerEnd, (c.file ? 14 : 0) + int64_t(c.d.headerSize));
        EXPECT_EQ(layout.tableOffset, c.tableOffset);
        EXPECT_EQ(layout.entryBytes, c.entryBytes);
        EXPECT_EQ(layout.entryCount, c.entryCount);
        EXPECT_EQ(layout.colorTableCount, c.colorTableCount);
        EXPECT_EQ(c.file ? layout.pixelDataOffset : layout.dibPixelsOffset, c.pixels);
    }
}

}  // namespace
