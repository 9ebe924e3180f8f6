// CColorIndex: entries kept in order with first indices for repeats, colours
// counted up to 256, the sorted order, indices packed at 1, 2, 4 and 8 bits with
// partial last bytes, colours missing or added while packing, the fewest bits, and
// a whole image's palette with and without one to keep.
#include <gtest/gtest.h>

#include <vector>
#include "support/quarnerrors.h"
#include "support/writingsupport.h"
#include "toolset/colorindex.h"
#include "toolset/errorsources.h"

using namespace Image;
using TestSupport::RaisesInternal;

namespace {

typedef std::vector<uint8_t> Bytes;

const CRGBColor A = {1, 2, 3}, B = {200, 0, 9}, C = {0, 0, 0}, D = {255, 255, 254}, E = {7, 7, 7};

}  // namespace

TEST(ColorIndex, EntriesKeepTheirOrderAndRepeatsTheirFirstIndex)
{
    CColorIndex index;
    for (const CRGBColor& c : {B, A, B, C}) EXPECT_TRUE(index.AddEntry(c));
    EXPECT_EQ(4, index.Count());
    EXPECT_EQ(200, index.Colors()[2].blue);
    const CRGBColor row[] = {C, B, A, B};
    uint8_t out[4] = {};
    EXPECT_TRUE(index.PackIndices(row, 4, 8, out));
    EXPECT_EQ((Bytes{3, 0, 1, 0}), Bytes(out, out + 4));
    EXPECT_TRUE(index.Holds(C));
    EXPECT_FALSE(index.Holds(D));
}

TEST(ColorIndex, PixelsAddTheirColoursUpTo256)
{
    std::vector<CRGBColor> pixels;
    for (int i = 0; i < 257; ++i) pixels.push_back({uint8_t(i), uint8_t(i >> 8), 50});
    CColorIndex index;
    EXPECT_TRUE(index.AddPixels(pixels.data(), 256));
    EXPECT_TRUE(index.AddPixels(pixels.data(), 256));  // all held: nothing added
    EXPECT_EQ(256, index.Count());
    EXPECT_FALSE(index.AddPixels(pixels.data() + 256, 1));
    EXPECT_EQ(256, index.Count());
    EXPECT_FALSE(index.AddEntry(A));
    index.Clear();
    EXPECT_EQ(0, index.Count());
    EXPECT_FALSE(index.Holds(pixels[0]));
}

TEST(ColorIndex, SortOrdersByRedGreenBlueAndRenumbers)
{
    CColorIndex index;
    const CRGBColor row[] = {D, A, B, C, A};
    EXPECT_TRUE(index.AddPixels(row, 5));
    index.Sort();
    ASSERT_EQ(4, index.Count());
    // By red, then green, then blue: C (red 0), A (red 3), B (red 9), D (red 254).
    const CRGBColor* c = index.Colors();
    EXPECT_EQ((Bytes{0, 0, 0, 3, 2, 1, 9, 0, 200, 254, 255, 255}),
              (Bytes{c[0].red, c[0].green, c[0].blue, c[1].red, c[1].green, c[1].blue, c[2].red, c[2].green, c[2].blue,
                     c[3].red, c[3].green, c[3].blue}));
    uint8_t out[5] = {};
    EXPECT_TRUE(index.PackIndices(row, 5, 8, out));
    EXPECT_EQ((Bytes{3, 1, 2, 0, 1}), Bytes(out, out + 5));
}

// Leftmost pixel in the high bits; the unused low bits of the last byte are 0.
TEST(ColorIndex, IndicesPackAtEveryDepth)
{
    CColorIndex index;
    for (const CRGBColor& c : {A, B, C, D}) index.AddEntry(c);
    const CRGBColor row[] = {B, C, D, A, A, D, C};  // indices 1 2 3 0 0 3 2
    struct TCase {
        int32_t bits;
        int32_t pixels;
        Bytes packed;
    } cases[] = {
        {8, 7, {1, 2, 3, 0, 0, 3, 2}},
        {4, 7, {0x12, 0x30, 0x03, 0x20}},
        {4, 1, {0x10}},
        {2, 7, {0x6C, 0x38}},
        {2, 5, {0x6C, 0x00}},
        {1, 7, {0x94}},
        {1, 1, {0x80}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.pixels << " pixels");
        // The 1-bit case indexes the first two colours only.
        CColorIndex two;
        two.AddEntry(A);
        two.AddEntry(B);
        const CRGBColor twoRow[] = {B, A, A, B, A, B, A};
        Bytes out(c.packed.size(), 0xEE);
        EXPECT_TRUE((c.bits == 1 ? two : index).PackIndices(c.bits == 1 ? twoRow : row, c.pixels, c.bits, out.data()));
        EXPECT_EQ(c.packed, out);
    }
    uint8_t out[1];
    EXPECT_TRUE(RaisesInternal([&] { index.PackIndices(row, 1, 3, out); }, ToolsetErrorSource::ColorIndex, 120));
}

// A colour not held is told, with index 0 written for it; the adding form takes it
// as the next entry while the palette is below its limit.
TEST(ColorIndex, MissingColoursAreToldOrAdded)
{
    CColorIndex index;
    index.AddEntry(A);
    index.AddEntry(B);
    const CRGBColor row[] = {B, E, A, D};
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(index.PackIndices(row, 4, 8, out));
    EXPECT_EQ((Bytes{1, 0, 0, 0}), Bytes(out, out + 4));
    EXPECT_EQ(2, index.Count());

    EXPECT_FALSE(index.PackIndicesAdding(row, 4, 8, out, 3));  // room for E only
    EXPECT_EQ(3, index.Count());
    EXPECT_TRUE(index.PackIndicesAdding(row, 4, 8, out, 4));
    EXPECT_EQ((Bytes{1, 2, 0, 3}), Bytes(out, out + 4));
    EXPECT_EQ(4, index.Count());
    EXPECT_EQ(255, index.Colors()[3].green);
    EXPECT_TRUE(
        RaisesInternal([&] { index.PackIndicesAdding(row, 4, 8, out, 257); }, ToolsetErrorSource::ColorIndex, 112));
}

TEST(ColorIndex, FewestBits)
{
    const int32_t counts[] = {1, 2, 3, 4, 5, 16, 17, 256};
    const int32_t bmp[] = {1, 1, 4, 4, 4, 4, 8, 8};
    const int32_t png[] = {1, 1, 2, 2, 4, 4, 8, 8};
    for (size_t i = 0; i < sizeof(counts) / sizeof(counts[0]); ++i) {
        EXPECT_EQ(bmp[i], CColorIndex::BmpBits(counts[i])) << counts[i];
        EXPECT_EQ(png[i], CColorIndex::PngBits(counts[i])) << counts[i];
    }
}

// A whole image: a palette to keep, then the colours it lacks in the order met;
// one that cannot take them gives way to the image's own colours, sorted.
TEST(ColorIndex, AnImagesPaletteKeepsAGivenOneWhereItFits)
{
    const TestSupport::Pixels rows = {{1, 2, 3, 200, 0, 9}, {7, 7, 7, 1, 2, 3}};  // A B / E A
    Qrn::CPtr<IImage> image = TestSupport::MakeRGBImage(rows, 2);
    Qrn::CPtr<IRGBImageReader> reader = Qrn::CheckedCast<IRGBImageReader>(image->GetImageReader());
    CColorIndex index;
    const CRGBColor keep[] = {D, A};
    ASSERT_TRUE(IndexImageColors(*reader, 2, 2, keep, 2, index));
    ASSERT_EQ(4, index.Count());
    EXPECT_EQ(254, index.Colors()[0].red);  // D, A, then B and E as met
    EXPECT_EQ(3, index.Colors()[1].red);
    EXPECT_EQ(9, index.Colors()[2].red);
    EXPECT_EQ(7, index.Colors()[3].red);

    std::vector<CRGBColor> full;
    for (int i = 0; i < 255; ++i) full.push_back({uint8_t(i), 100, 100});
    full.push_back(A);  // 256 entries, lacking B and E
    ASSERT_TRUE(IndexImageColors(*reader, 2, 2, full.data(), 256, index));
    ASSERT_EQ(3, index.Count());
    EXPECT_EQ(3, index.Colors()[0].red);  // A, E, B by red
    EXPECT_EQ(7, index.Colors()[1].red);
    EXPECT_EQ(9, index.Colors()[2].red);
}
