// RGB images written as palette BMPs through the loaded module: the bits, headers
// and palettes chosen for each colour count, a palette given in the save
// parameters kept entry by entry, the fall-backs, and every file read back pixel
// for pixel under both loading policies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>
#include "bmp/bmplayout.h"
#include "bmperrorsources.h"
#include "image/imageservices.h"
#include "quarn/file.h"
#include "support/bmpbuilder.h"
#include "support/loadedmodule.h"
#include "support/quarnerrors.h"
#include "support/writingsupport.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::Bytes;
using TestSupport::Pixels;

namespace {

typedef std::vector<CRGBColor> Colors;

uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const Bytes& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

// `count` distinct colours, none gray, in no sorted order.
Colors DistinctColors(int32_t count)
{
    Colors colors;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = uint32_t(i) * 2654435761u;
        colors.push_back({uint8_t(i), uint8_t(v >> 24), uint8_t(255 - i / 2)});
        if (colors.back().blue == colors.back().green && colors.back().green == colors.back().red)
            colors.back().green ^= 0x80;
    }
    return colors;
}

// Pixel i (row by row) has colour i modulo the count, so that every colour occurs
// once the image holds as many pixels.
Pixels ImageOf(const Colors& colors, int32_t width, int32_t height)
{
    Pixels rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const CRGBColor& c = colors[size_t(y * width + x) % colors.size()];
            rows[size_t(y)].insert(rows[size_t(y)].end(), {c.blue, c.green, c.red});
        }
    }
    return rows;
}

bool Less(const CRGBColor& a, const CRGBColor& b)
{
    return std::make_tuple(a.red, a.green, a.blue) < std::make_tuple(b.red, b.green, b.blue);
}

// The palette stored in a written file: `count` entries of 4 bytes after the headers.
Colors StoredPalette(const Bytes& file, uint32_t count)
{
    Colors colors;
    for (uint32_t i = 0; i < count; ++i) colors.push_back({file[54 + 4 * i], file[55 + 4 * i], file[56 + 4 * i]});
    return colors;
}

bool SameColors(const Colors& a, const Colors& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const CRGBColor& x, const CRGBColor& y) {
               return x.blue == y.blue && x.green == y.green && x.red == y.red;
           });
}

struct CDecoded {
    TImageType type;
    Pixels pixels;
};

class BmpPaletteWriting : public ::testing::Test {
protected:
    void SetUp() override
    {
        format = TestSupport::LoadedBmpFormat();
        ASSERT_TRUE(format);
    }
    void TearDown() override
    {
        format.Reset();
        SetImageLoadingPolicy(ILP_Eager);
    }

    CPtr<IBmpImageSaveParams> PaletteParams(const Colors& keep = {})
    {
        CPtr<IBmpImageSaveParams> params = format->CreateSaveParams();
        params->SetPixelFormat(BPF_Rgb24);
        params->SetPaletteOutput(BPO_FewestBits);
        params->SetPaletteColors(keep.data(), int32_t(keep.size()));
        return params;
    }

    Bytes Write(IImage* image, Qrn::IObject* params) { return TestSupport::WriteToMemory(format.Get(), image, params); }

    // The file read back through the module's reader.
    CDecoded Decode(const Bytes& bytes)
    {
        // A name of the test's own: ctest runs the tests side by side.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string path = TestSupport::WriteTempFile("bmppalettewriting_" + name + ".bmp", bytes);
        CPtr<IImageFile> file = format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
        CPtr<IImage> page = file->OpenImagePage(0);
        return {page->GetImageType(), TestSupport::ReadPixels(page.Get())};
    }

    CPtr<IBmpImageFileFormat> format;
};

}  // namespace

// Each colour count gets the fewest bits of a BMP palette form; a palette shorter
// than the bits index says its length in the colours used field, and the pixels
// follow room for every entry the bits index (zeros past the palette). Without palette
// colours given, the palette is the image's colours by red, green and blue. Every
// width from 1 to 33 packs its rows whole.
TEST_F(BmpPaletteWriting, TheFewestBitsHoldTheImagesOwnColours)
{
    struct TCase {
        int32_t colors;
        uint16_t bits;
        uint32_t colorsUsed;
    } cases[] = {{1, 1, 1}, {2, 1, 0}, {3, 4, 3}, {16, 4, 0}, {17, 8, 17}, {200, 8, 200}, {256, 8, 0}};
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        for (const TCase& c : cases) {
            const Colors colors = DistinctColors(c.colors);
            Colors sorted = colors;
            std::sort(sorted.begin(), sorted.end(), Less);
            for (int32_t width = 1; width <= 33; ++width) {
                SCOPED_TRACE(testing::Message()
                             << "policy " << policy << " colours " << c.colors << " width " << width);
                const int32_t height = std::max(2, (c.colors + width - 1) / width);
                const Pixels pixels = ImageOf(colors, width, height);
                CPtr<IImage> image = TestSupport::MakeRGBImage(pixels, width);
                const Bytes file = Write(image.Get(), PaletteParams().Get());
                const uint32_t entries = uint32_t(c.colors);
                const uint32_t room = 1u << c.bits;
                const uint32_t stride = (uint32_t(width) * c.bits + 31) / 32 * 4;
                ASSERT_GE(file.size(), 54u);
                EXPECT_EQ(c.bits, Le16(file, 28));
                EXPECT_EQ(0u, Le32(file, 30));  // no compression
                EXPECT_EQ(c.colorsUsed, Le32(file, 46));
                EXPECT_EQ(54 + 4 * room, Le32(file, 10));
                EXPECT_EQ(54 + 4 * room + stride * uint32_t(height), Le32(file, 2));
                ASSERT_EQ(size_t(Le32(file, 2)), file.size());
                EXPECT_TRUE(SameColors(sorted, StoredPalette(file, entries)));
                EXPECT_EQ(Bytes(4 * (room - entries), 0),
                          Bytes(file.begin() + 54 + 4 * entries, file.begin() + 54 + 4 * room));
                const CDecoded back = Decode(file);
                EXPECT_EQ(IT_RGB, back.type);
                EXPECT_EQ(pixels, back.pixels);
            }
        }
    }
}

// The palette colours of the parameters are the palette, entry by entry: unused
// and repeated entries stay, a pixel is stored as the first index of its colour,
// and colours the palette lacks follow its entries in the order met. The pixels
// follow room for every entry that the bits index (zeros past the palette), where
// the colours met are added.
TEST_F(BmpPaletteWriting, AGivenPaletteKeepsItsEntriesAndOrder)
{
    const CRGBColor red = {0, 0, 200}, green = {0, 180, 0}, blue = {190, 0, 0}, teal = {120, 120, 0},
                    pink = {200, 100, 250};
    // 4 x 2 pixels: red green blue red / green green pink teal
    const Pixels pixels = {{0, 0, 200, 0, 180, 0, 190, 0, 0, 0, 0, 200},
                           {0, 180, 0, 0, 180, 0, 200, 100, 250, 120, 120, 0}};
    struct TCase {
        const char* name;
        Colors keep;
        Colors stored;
        uint16_t bits;
        Bytes topRow, bottomRow;  // the stored index bytes, padding included
    } cases[] = {
        {"every colour, one repeated, one unused",
         {blue, green, red, green, teal, {9, 9, 9}, pink},
         {blue, green, red, green, teal, {9, 9, 9}, pink},
         4,
         {0x21, 0x02, 0, 0},
         {0x11, 0x64, 0, 0}},
        {"two colours lacking",
         {green, blue, red},
         {green, blue, red, pink, teal},
         4,
         {0x20, 0x12, 0, 0},
         {0x00, 0x34, 0, 0}},
    };
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "policy " << policy << ": " << c.name);
            CPtr<IImage> image = TestSupport::MakeRGBImage(pixels, 4);
            const Bytes file = Write(image.Get(), PaletteParams(c.keep).Get());
            const uint32_t entries = uint32_t(c.stored.size());
            EXPECT_EQ(c.bits, Le16(file, 28));
            EXPECT_EQ(entries, Le32(file, 46));
            ASSERT_EQ(54u + 64, Le32(file, 10));
            EXPECT_TRUE(SameColors(c.stored, StoredPalette(file, entries)));
            EXPECT_EQ(Bytes(4 * (16 - entries), 0), Bytes(file.begin() + 54 + 4 * entries, file.begin() + 118));
            ASSERT_EQ(54u + 64 + 8, file.size());
            // Bottom row first.
            EXPECT_EQ(c.bottomRow, Bytes(file.begin() + 118, file.begin() + 122));
            EXPECT_EQ(c.topRow, Bytes(file.begin() + 122, file.end()));
            const CDecoded back = Decode(file);
            EXPECT_EQ(IT_RGB, back.type);
            EXPECT_EQ(pixels, back.pixels);
        }
    }
}

// A full palette of 256 entries that lacks a colour of the image gives way to the
// image's own colours, in a page no shorter than the one begun with it: 8 bits,
// pixels after 256 entries. More than 256 colours are written in 24 bits, byte for
// byte as without a palette output; after a palette page was begun, the bytes
// that it reached past the 24-bit page are zeros.
TEST_F(BmpPaletteWriting, PalettesThatCannotHoldTheColoursGiveWay)
{
    const Colors three = DistinctColors(3);
    Colors full = DistinctColors(256);
    full.erase(full.begin(), full.begin() + 3);  // none of the image's colours
    while (full.size() < 256) full.push_back({1, 2, 250});
    CPtr<IImage> image = TestSupport::MakeRGBImage(ImageOf(three, 5, 3), 5);
    const Bytes file = Write(image.Get(), PaletteParams(full).Get());
    Colors sorted = three;
    std::sort(sorted.begin(), sorted.end(), Less);
    EXPECT_EQ(8, Le16(file, 28));
    EXPECT_EQ(3u, Le32(file, 46));
    EXPECT_EQ(1078u, Le32(file, 10));
    EXPECT_EQ(1078u + 3 * 8, file.size());
    EXPECT_TRUE(SameColors(sorted, StoredPalette(file, 3)));
    EXPECT_EQ(ImageOf(three, 5, 3), Decode(file).pixels);

    // Three colours given in 4 bits, twenty in the image: written again in 8 bits,
    // the given colours first and the others in the order met.
    const Colors twenty = DistinctColors(20);
    const Colors given(twenty.begin() + 5, twenty.begin() + 8);
    CPtr<IImage> wider = TestSupport::MakeRGBImage(ImageOf(twenty, 5, 4), 5);
    const Bytes grown = Write(wider.Get(), PaletteParams(given).Get());
    EXPECT_EQ(8, Le16(grown, 28));
    EXPECT_EQ(20u, Le32(grown, 46));
    EXPECT_EQ(1078u + 4 * 8, grown.size());
    Colors order = given;
    for (const CRGBColor& c : twenty)
        if (std::none_of(given.begin(), given.end(), [&](const CRGBColor& g) { return SameColors({g}, {c}); }))
            order.push_back(c);
    EXPECT_TRUE(SameColors(order, StoredPalette(grown, 20)));
    EXPECT_EQ(ImageOf(twenty, 5, 4), Decode(grown).pixels);

    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        SCOPED_TRACE(testing::Message() << "policy " << policy);
        const Pixels many = ImageOf(DistinctColors(257), 20, 13);
        CPtr<IImage> manyImage = TestSupport::MakeRGBImage(many, 20);
        const Bytes truecolor = Write(manyImage.Get(), nullptr);
        EXPECT_EQ(truecolor, Write(manyImage.Get(), PaletteParams().Get()));
        // The 8-bit page begun reached 54 + 1024 + 13 rows of 20 bytes.
        Bytes padded = truecolor;
        padded.resize(54 + 1024 + 13 * 20, 0);
        ASSERT_LT(truecolor.size(), padded.size());
        EXPECT_EQ(padded, Write(manyImage.Get(), PaletteParams(DistinctColors(256)).Get()));
        EXPECT_EQ(24, Le16(truecolor, 28));
        EXPECT_EQ(many, Decode(truecolor).pixels);
    }
}

// Parameters that do not ask for a palette, and black-and-white and gray images
// whatever the parameters ask, are written byte for byte as before.
TEST_F(BmpPaletteWriting, OtherParametersAndKindsKeepTheirForms)
{
    const Pixels few = ImageOf(DistinctColors(3), 6, 2);
    CPtr<IImage> rgb = TestSupport::MakeRGBImage(few, 6);
    CPtr<IBmpImageSaveParams> truecolor = format->CreateSaveParams();
    truecolor->SetPixelFormat(BPF_Rgb24);
    const Colors keep = DistinctColors(3);
    truecolor->SetPaletteColors(keep.data(), 3);
    EXPECT_EQ(Write(rgb.Get(), nullptr), Write(rgb.Get(), truecolor.Get()));

    struct TCase {
        TImageType type;
        TBmpPixelFormat form;
    } cases[] = {{IT_BlackWhite, BPF_Palette1}, {IT_Gray, BPF_Palette8}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.type);
        CPtr<IImage> image = TestSupport::MakeImage(c.type, TestSupport::PatternPixels(c.type, 9, 3, 5), 9);
        CPtr<IBmpImageSaveParams> params = PaletteParams(keep);
        params->SetPixelFormat(c.form);
        EXPECT_EQ(Write(image.Get(), nullptr), Write(image.Get(), params.Get()));
    }
}

// Colours that are black and white, or gray, make a palette that the reader takes
// for a black-and-white or gray page: the pixels still look the same.
TEST_F(BmpPaletteWriting, BlackAndWhiteOrGrayColoursReadBackAsThoseKinds)
{
    const Pixels blackWhite = {{0, 0, 0, 255, 255, 255, 0, 0, 0}};
    const Bytes bw = Write(TestSupport::MakeRGBImage(blackWhite, 3).Get(), PaletteParams().Get());
    EXPECT_EQ(1, Le16(bw, 28));
    const CDecoded bwBack = Decode(bw);
    EXPECT_EQ(IT_BlackWhite, bwBack.type);
    EXPECT_EQ((Pixels{{1, 0, 1}}), bwBack.pixels);

    const Pixels grays = {{10, 10, 10, 200, 200, 200, 90, 90, 90}};
    const Bytes gray = Write(TestSupport::MakeRGBImage(grays, 3).Get(), PaletteParams().Get());
    EXPECT_EQ(4, Le16(gray, 28));
    const CDecoded grayBack = Decode(gray);
    EXPECT_EQ(IT_Gray, grayBack.type);
    EXPECT_EQ((Pixels{{245, 55, 165}}), grayBack.pixels);  // darkness: 255 - level
}

TEST_F(BmpPaletteWriting, APaletteOutputOutsideTheTableIsRefusedBeforeWriting)
{
    for (TImageType type : {IT_BlackWhite, IT_Gray, IT_RGB}) {
        SCOPED_TRACE(type);
        CPtr<IImage> image = TestSupport::MakeImage(type, TestSupport::PatternPixels(type, 4, 2, 3), 4);
        CPtr<IBmpImageSaveParams> params = PaletteParams();
        params->SetPixelFormat(BmpLayout::WrittenFormOf(type));
        params->SetPaletteOutput(2);
        Qrn::CMemoryFile file;
        CPtr<IImageFileWriter> writer = format->CreateWriter(&file);
        EXPECT_TRUE(TestSupport::RaisesInternal([&] { writer->AddImagePage(image.Get(), params.Get()); },
                                                BmpErrorSource::ImageRecorder, 176));
        EXPECT_EQ(0, file.GetLength());
    }
}
