// Pages as real writers make them, read through the loaded module both as a BMP
// file and as a DIB in memory: 8-bit pages after every longer header with a full
// palette, palette pages that declare more colours than they index, run-length
// DIBs bounded by their image size, pages whose last row lacks its padding, and
// pixel data and headers where they cannot be or where they may be. Each case says
// what the file gives and what the DIB gives.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp/bmplayout.h"
#include "image/host.h"
#include "image/metadata.h"
#include "quarn/memory.h"
#include "quarn/string.h"
#include "support/bmpbuilder.h"
#include "support/indeximage.h"
#include "support/loadedmodule.h"
#include "support/quarnerrors.h"
#include "support/readingfixtures.h"

using namespace Image;
using TestSupport::BmpDescription;
using TestSupport::Bytes;
using TestSupport::DecodedImage;
using TestSupport::IndexRows;
using TestSupport::PaletteEntry;

namespace {

const char* const InvalidFile = "ERR_IMAGE_INVALID_IMAGE_FILE";
const char* const EndedEarly = "data ended early";
const char* const Clipped = "clipped at the image's edge";

// What one way of reading a case gives: the image and the page's record of an
// incomplete decoding ("" for none), or the refusal with this message key.
struct Outcome {
    DecodedImage image;
    std::string incomplete;
    const char* refusal = nullptr;
};

Outcome Decodes(const DecodedImage& image, const std::string& incomplete = "")
{
    return {image, incomplete, nullptr};
}

Outcome Refused(const char* key)
{
    return {DecodedImage(), "", key};
}

// A BMP file, and the DIB that follows its file header. A DIB outcome without an
// image or a refusal is not asked of the module.
struct Case {
    std::string name;
    Bytes file;
    Outcome fromFile;
    Outcome fromDib;
};

// Distinct colours, none gray, black or white, so that every index is told apart.
std::vector<PaletteEntry> Colors(size_t n)
{
    std::vector<PaletteEntry> p;
    for (size_t i = 0; i < n; ++i) p.push_back({uint8_t(i * 7 + 1), uint8_t(i * 13 + 90), uint8_t(i * 29 + 3), 0});
    return p;
}

// The RGB image of rows of palette indices.
DecodedImage ImageOfIndices(const std::vector<PaletteEntry>& palette, const IndexRows& rows)
{
    DecodedImage image;
    image.type = IT_RGB;
    image.width = int32_t(rows[0].size());
    image.height = int32_t(rows.size());
    for (const std::vector<uint8_t>& indices : rows) {
        Bytes row;
        for (uint8_t index : indices) {
            const PaletteEntry c = TestSupport::ColorOfIndex(palette, index);
            row.insert(row.end(), {c.blue, c.green, c.red});
        }
        image.rows.push_back(row);
    }
    return image;
}

// The file and DIB of a description, the DIB read as its file is.
Case Alike(const std::string& name, const BmpDescription& d)
{
    const Outcome expected = Decodes(TestSupport::ExpectedImage(d));
    return {name, TestSupport::BuildBmpFile(d), expected, expected};
}

// 8-bit pages with a full palette after each header longer than 40 bytes.
void AddLongHeaders(std::vector<Case>& cases)
{
    for (uint32_t headerSize : {52u, 56u, 64u, 108u, 124u}) {
        BmpDescription d = TestSupport::UncompressedFixture("8-bit gray", 5, 3, false);
        d.palette = Colors(256);
        d.headerSize = headerSize;
        cases.push_back(Alike("8-bit, 256 colours, " + std::to_string(headerSize) + "-byte header", d));
    }
}

// Palette pages declaring more colours than 2^bits: the first 2^bits are the
// palette, the rest lie between it and a DIB's pixels. A file's pixel data offset
// says where its pixels are, whatever the count; a DIB of more than 65536 colours
// is invalid.
void AddLongPalettes(std::vector<Case>& cases)
{
    const struct {
        const char* fixture;
        uint16_t bits;
    } forms[] = {{"1-bit colour", 1}, {"4-bit gray", 4}, {"8-bit gray", 8}};
    for (const auto& form : forms) {
        const uint32_t limit = 1u << form.bits;
        for (uint32_t colorsUsed : {300u, limit + 1, 65536u, 65537u}) {
            BmpDescription d = TestSupport::UncompressedFixture(form.fixture, 5, 3, false);
            d.palette = Colors(limit);
            d.colorsUsed = colorsUsed;
            d.colorTable.assign(colorsUsed - limit, PaletteEntry{0xEE, 0x11, 0x77, 0});
            Case c = Alike(std::to_string(form.bits) + "-bit, " + std::to_string(colorsUsed) + " colours used", d);
            if (colorsUsed > BmpLayout::MaxDibColorTable) c.fromDib = Refused(InvalidFile);
            cases.push_back(c);
        }
    }
}

BmpDescription Rle(bool rle4, const Bytes& codes, uint32_t imageSize)
{
    BmpDescription d;
    d.width = 4;
    d.height = 3;
    d.bitCount = rle4 ? 4 : 8;
    d.compression = rle4 ? 2 : 1;
    d.palette = Colors(16);
    d.colorsUsed = 16;
    d.pixelData = codes;
    d.imageSize = imageSize;
    return d;
}

Bytes Cut(const Bytes& bytes, size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + long(count));
}

// Run-length pages of 4 x 3 pixels, bottom-up: runs, an absolute run, ends of line
// and of bitmap, a delta, a run past the row's end.
void AddRunLengthPages(std::vector<Case>& cases)
{
    const std::vector<PaletteEntry> palette = Colors(16);
    const struct {
        const char* name;
        bool rle4;
        Bytes whole;        // runs 1 (RLE4: 1 2), an absolute run 2 3 4 5 (3 4 5 6), runs 6 7 (7 8)
        IndexRows decoded;  // top row first
        size_t cutAt;       // after the second row, without its end of line
        IndexRows cutDecoded;
        Bytes clipping;  // a delta one column and one row on, then a run of 6 from column 1
        IndexRows clippedDecoded;
    } forms[] = {
        {"RLE8",
         false,
         {4, 1, 0, 0, 0, 4, 2, 3, 4, 5, 0, 0, 2, 6, 2, 7, 0, 1},
         {{6, 6, 7, 7}, {2, 3, 4, 5}, {1, 1, 1, 1}},
         10,
         {{0, 0, 0, 0}, {2, 3, 4, 5}, {1, 1, 1, 1}},
         {0, 2, 1, 1, 6, 9, 0, 1},
         {{0, 0, 0, 0}, {0, 9, 9, 9}, {0, 0, 0, 0}}},
        {"RLE4",
         true,
         {4, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 0, 4, 0x78, 0, 1},
         {{7, 8, 7, 8}, {3, 4, 5, 6}, {1, 2, 1, 2}},
         8,
         {{0, 0, 0, 0}, {3, 4, 5, 6}, {1, 2, 1, 2}},
         {0, 2, 1, 1, 6, 0x9A, 0, 1},
         {{0, 0, 0, 0}, {0, 9, 10, 9}, {0, 0, 0, 0}}},
    };
    for (const auto& f : forms) {
        const std::string name = f.name;
        const Outcome whole = Decodes(ImageOfIndices(palette, f.decoded));
        const Outcome cut = Decodes(ImageOfIndices(palette, f.cutDecoded), EndedEarly);
        const Bytes cutCodes = Cut(f.whole, f.cutAt);
        const uint32_t wholeSize = uint32_t(f.whole.size());
        cases.push_back({name + ", whole", TestSupport::BuildBmpFile(Rle(f.rle4, f.whole, wholeSize)), whole, whole});
        cases.push_back(
            {name + ", cut short", TestSupport::BuildBmpFile(Rle(f.rle4, cutCodes, uint32_t(f.cutAt))), cut, cut});
        // The file reads to its end; the DIB's codes end at its image size.
        cases.push_back({name + ", image size below the codes",
                         TestSupport::BuildBmpFile(Rle(f.rle4, f.whole, uint32_t(f.cutAt))), whole, cut});
        cases.push_back(
            {name + ", image size 0", TestSupport::BuildBmpFile(Rle(f.rle4, f.whole, 0)), whole, Refused(InvalidFile)});
        const Outcome clipped = Decodes(ImageOfIndices(palette, f.clippedDecoded), Clipped);
        cases.push_back({name + ", delta and clipping",
                         TestSupport::BuildBmpFile(Rle(f.rle4, f.clipping, uint32_t(f.clipping.size()))), clipped,
                         clipped});
        // More colours declared than indexed: a DIB's codes follow all of them.
        BmpDescription longPalette = Rle(f.rle4, f.whole, wholeSize);
        longPalette.palette = Colors(size_t(1) << longPalette.bitCount);
        longPalette.colorsUsed = 300;
        longPalette.colorTable.assign(300 - longPalette.palette.size(), PaletteEntry{0, 0, 0, 0});
        cases.push_back({name + ", 300 colours used", TestSupport::BuildBmpFile(longPalette), whole, whole});
    }
}

// Pages whose last stored row lacks its padding decode; one pixel byte less is an
// invalid file. A DIB in memory cannot say that it is short; bmptool's span check
// refuses that one before the module sees it.
void AddUnpaddedLastRows(std::vector<Case>& cases)
{
    const struct {
        const char* fixture;
        int32_t width;
        bool topDown;
        size_t padding;
    } forms[] = {
        {"1-bit colour", 5, false, 3},
        {"8-bit gray", 3, false, 1},
        {"8-bit gray", 3, true, 1},
        {"24-bit", 2, false, 2},
    };
    for (const auto& f : forms) {
        const BmpDescription d = TestSupport::UncompressedFixture(f.fixture, f.width, 3, f.topDown);
        const std::string name = std::string(f.fixture) + (f.topDown ? ", top-down" : "");
        Case unpadded = Alike(name + ", no padding after the last row", d);
        unpadded.file.resize(unpadded.file.size() - f.padding);
        cases.push_back(unpadded);
        Case short1 = unpadded;
        short1.name = name + ", a pixel byte missing";
        short1.file.pop_back();
        short1.fromFile = Refused(InvalidFile);
        short1.fromDib = Outcome();
        cases.push_back(short1);
    }
}

// Where a file's pixel data and headers lie. Pixel data inside the headers (the
// info header, or the masks after it) and a header over the pixel data or past
// the end make an invalid file; the DIB that follows its file header has no pixel
// data offset and reads its pixels after the header, so it decodes, unless its
// header reaches past all that the parse may read. A gap after the palette, a core
// palette as long as the pixel data offset leaves, a short header's palette cut
// by the pixel data, and header sizes of no known version decode as they always
// have; the DIBs of the first three read their pixels elsewhere and are not asked.
void AddHeaderPlacements(std::vector<Case>& cases)
{
    auto withOffset = [](BmpDescription d, int64_t offset) {
        d.pixelOffsetOverride = offset;
        return d;
    };
    auto withHeaderSize = [](BmpDescription d, uint32_t headerSize) {
        d.headerSize = headerSize;
        return d;
    };
    auto refusedFile = [](const std::string& name, const BmpDescription& d) {
        Case c = Alike(name, d);
        c.fromFile = Refused(InvalidFile);
        return c;
    };
    const BmpDescription rgb = TestSupport::UncompressedFixture("24-bit", 5, 3, false);
    const BmpDescription masks = TestSupport::UncompressedFixture("16-bit 5-6-5 bit fields", 5, 3, false);
    const std::vector<PaletteEntry> palette = Colors(16);
    const Bytes codes = {4, 1, 0, 0, 0, 4, 2, 3, 4, 5, 0, 0, 2, 6, 2, 7, 0, 1};
    cases.push_back(refusedFile("24-bit, pixel data at byte 10", withOffset(rgb, 10)));
    cases.push_back(refusedFile("24-bit, pixel data at byte 0", withOffset(rgb, 0)));
    cases.push_back(refusedFile("bit fields, pixel data on the masks after the header", withOffset(masks, 60)));
    cases.push_back(
        refusedFile("24-bit, v5 header over the pixel data at byte 54", withOffset(withHeaderSize(rgb, 124), 54)));
    Case rle = refusedFile("RLE8, pixel data inside the header", withOffset(Rle(false, codes, 18), 40));
    rle.fromDib = Decodes(ImageOfIndices(palette, {{6, 6, 7, 7}, {2, 3, 4, 5}, {1, 1, 1, 1}}));
    cases.push_back(rle);
    // The size field of the 24-bit file above: 4294967280 bytes of header.
    Case huge = Alike("24-bit, header of 0xFFFFFFF0 bytes", rgb);
    huge.file[14] = 0xF0;
    huge.file[15] = huge.file[16] = huge.file[17] = 0xFF;
    huge.fromFile = Refused(InvalidFile);
    huge.fromDib = Refused(InvalidFile);
    cases.push_back(huge);

    BmpDescription gap = TestSupport::UncompressedFixture("8-bit colour, 200 colours used", 5, 3, false);
    gap.gapBeforePixels = 7;
    Case gapCase = Alike("8-bit, 7 bytes between the palette and the pixels", gap);
    gapCase.fromDib = Outcome();
    cases.push_back(gapCase);
    BmpDescription core =
        withHeaderSize(TestSupport::UncompressedFixture("8-bit colour, 200 colours used", 5, 3, false), 12);
    core.palette.resize(4);
    core.colorsUsed = 0;
    for (Bytes& row : core.rows) {
        for (uint8_t& index : row) index &= 3;
    }
    Case coreCase = Alike("core 8-bit, 4 palette entries before the pixel data", core);
    coreCase.fromDib = Outcome();
    cases.push_back(coreCase);
    // No colours-used field: 256 entries are read from byte 30 on, over the pixels
    // that begin at byte 46, after the 4 entries stored.
    BmpDescription shortHeader;
    shortHeader.headerSize = 16;
    shortHeader.width = 32;
    shortHeader.height = 32;
    shortHeader.bitCount = 8;
    shortHeader.palette = Colors(4);
    IndexRows indices;
    for (uint8_t y = 0; y < 32; ++y) {
        std::vector<uint8_t> row;
        for (uint8_t x = 0; x < 32; ++x) row.push_back(uint8_t((x + y) % 4));
        indices.push_back(row);
        shortHeader.rows.push_back(Bytes(row.begin(), row.end()));
    }
    cases.push_back({"16-byte header, pixel data inside its palette", TestSupport::BuildBmpFile(shortHeader),
                     Decodes(ImageOfIndices(Colors(4), indices)), Outcome()});
    for (uint32_t headerSize : {80u, 200u, BmpLayout::DibHeaderWindow}) {
        cases.push_back(
            Alike("24-bit, " + std::to_string(headerSize) + "-byte header", withHeaderSize(rgb, headerSize)));
    }
    Case beyondWindow = Alike("24-bit, header one byte longer than a DIB's window",
                              withHeaderSize(rgb, BmpLayout::DibHeaderWindow + 1));
    beyondWindow.fromDib = Refused(InvalidFile);
    cases.push_back(beyondWindow);
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    AddLongHeaders(cases);
    AddLongPalettes(cases);
    AddRunLengthPages(cases);
    AddUnpaddedLastRows(cases);
    AddHeaderPlacements(cases);
    return cases;
}

// A case's name as a test or file name.
std::string CaseName(std::string name)
{
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::string IncompleteReason(IImage& image)
{
    Qrn::CPtr<IMetadataEntry> entry = image.GetImageInfo()->GetMetadata()->GetEntry(L"bmp/incomplete");
    if (!entry) return "";
    Qrn::CUnicodeString text;
    EXPECT_TRUE(entry->GetString(text));
    return text.ToUtf8();
}

void ExpectOutcome(const std::function<Qrn::CPtr<IImage>()>& read, const Outcome& expected, const wchar_t* name)
{
    if (expected.refusal) {
        EXPECT_TRUE(TestSupport::RaisesCheck([&] { read(); }, expected.refusal, name));
        return;
    }
    Qrn::CPtr<IImage> image = read();
    TestSupport::ExpectSameImage(TestSupport::DecodeImage(image.Get()), expected.image);
    EXPECT_EQ(IncompleteReason(*image), expected.incomplete);
}

class DibsAsFilesTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { format = TestSupport::LoadedBmpFormat(); }
    void TearDown() override { SetImageLoadingPolicy(ILP_Eager); }

    Qrn::CPtr<IBmpImageFileFormat> format;
};

TEST_P(DibsAsFilesTest, FileAndDibGiveWhatTheCaseSays)
{
    const Case& c = GetParam();
    const std::string path = TestSupport::WriteTempFile("dibs-as-files-" + CaseName(c.name) + ".bmp", c.file);
    const std::wstring wide(path.begin(), path.end());
    // Exactly the DIB's bytes, so that a read past them is caught under the sanitizers.
    const Bytes dib(c.file.begin() + BmpLayout::FileHeaderBytes, c.file.end());
    const int64_t baseline = Qrn::GetLiveBlockCount();
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SCOPED_TRACE(policy == ILP_Eager ? "eager" : "lazy");
        SetImageLoadingPolicy(policy);
        {
            SCOPED_TRACE("file");
            ExpectOutcome(
                [&] { return format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path))->OpenImagePage(0); },
                c.fromFile, wide.c_str());
        }
        if (c.fromDib.refusal || !c.fromDib.image.rows.empty()) {
            SCOPED_TRACE("DIB");
            ExpectOutcome([&] { return format->CreateImageFromDIB(dib.data(), 0); }, c.fromDib, L"");
        }
    }
    EXPECT_EQ(baseline, Qrn::GetLiveBlockCount());
}

std::string ParamName(const ::testing::TestParamInfo<Case>& info)
{
    return CaseName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(RealWriters, DibsAsFilesTest, ::testing::ValuesIn(Cases()), ParamName);

}  // namespace
