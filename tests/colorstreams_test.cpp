// The palette and bit-mask conversion streams: their lookups for every byte a
// pixel can hold (indices past the stored colours included), short sources,
// buffers and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/colormap.h"
#include "quarn/errors.h"
#include "quarn/factory.h"
#include "quarn/memory.h"
#include "pixelkernels.h"
#include "support/quarnerrors.h"
#include "support/simdlevelcap.h"
#include "support/teststreams.h"
#include "toolset/colormaptobw.h"
#include "toolset/colormaptogray.h"
#include "toolset/colormaptorgb.h"
#include "toolset/colormasktorgb.h"
#include "toolset/errorsources.h"

using namespace Image;
using TestSupport::MakeVectorStream;
using TestSupport::RaisesInternal;

namespace {
// Read fills a raw buffer, so a Bytes sized beforehand serves as its target and can then be
// compared as a whole with the expected bytes.
typedef std::vector<uint8_t> Bytes;

// CRGBColor lists blue first: {255, 0, 0} is pure blue and {0, 0, 255} pure red. Black and White
// read the same in either order.
const CRGBColor Black = {0, 0, 0};
const CRGBColor White = {255, 255, 255};

// Sets the colour count before the entries and the index limit last. The limit may exceed the
// number of colours: three colours with a limit of 256 leave indices 3 to 255 without a stored
// colour, and the tests expect those to come out black.
Qrn::CPtr<IRGBColorMap> MakeColorMap(const std::vector<CRGBColor>& colors, int32_t indexLimit = 256)
{
    auto map = Qrn::CheckedCast<IRGBColorMap>(Qrn::DoCreateObject("Image.RgbColorMap"));
    map->SetColorCount(int32_t(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i) map->SetColor(int32_t(i), colors[i]);
    map->SetIndexLimit(indexLimit);
    return map;
}

// The masks are passed red, green, blue, the reverse of the field order in CRGBColor.
Qrn::CPtr<IRGBColorMask> MakeColorMask(int32_t kind, uint32_t red, uint32_t green, uint32_t blue)
{
    auto mask = Qrn::CheckedCast<IRGBColorMask>(Qrn::DoCreateObject("Image.RgbColorMask"));
    mask->SetMasks(kind, red, green, blue);
    return mask;
}

// Each byte equals its position, so after one full read the output at position b is the stream's
// answer for index b. The counter is an int because a uint8_t would wrap from 255 to 0 and the
// loop would never end.
Bytes EveryByte()
{
    Bytes bytes(256);
    for (int i = 0; i < 256; ++i) bytes[size_t(i)] = uint8_t(i);
    return bytes;
}

bool SameColor(const CRGBColor& a, const CRGBColor& b)
{
    return a.blue == b.blue && a.green == b.green && a.red == b.red;
}

// A mask whose kind the test may change after the stream was built.
class CSwitchingMask : public IRGBColorMask {
public:
    // Starts as a kind the stream's constructor accepts. MaskStreamErrors sets it to MK_None
    // afterwards, which shows that Read and Skip ask the mask for its kind again on each call.
    int32_t kind = MK_16;
    int32_t GetMaskKind() override { return kind; }
    void SetMasks(int32_t, uint32_t, uint32_t, uint32_t) override {}
    // The conversions leave the output untouched. That is enough here, because the test expects
    // the stream to raise on the changed kind and never looks at pixels from this mask.
    void ConvertPixels32(const void*, CRGBColor*, int32_t) override {}
    void ConvertPixels16(const void*, CRGBColor*, int32_t) override {}
    void GetMasks(uint32_t& r, uint32_t& g, uint32_t& b) override { r = g = b = 0; }
};

class ColorStreamsTest : public ::testing::Test {};

// The output is 1 for a white entry and 0 for a black one, whatever the index. With {White, Black}
// index 0 therefore gives 1, and the source 0, 1, 1, 0 comes out inverted as 1, 0, 0, 1.
TEST_F(ColorStreamsTest, BlackWhitePaletteInBothOrders)
{
    struct {
        std::vector<CRGBColor> palette;
        Bytes expected;
    } cases[] = {{{Black, White}, {0, 1, 1, 0}}, {{White, Black}, {1, 0, 0, 1}}};
    for (const auto& c : cases) {
        auto map = MakeColorMap(c.palette, 2);
        auto source = MakeVectorStream({0, 1, 1, 0});
        Qrn::CPtr<CColorMapToBW> stream(new CColorMapToBW(source.Get(), map.Get()));
        Bytes out(4);
        EXPECT_EQ(stream->Read(out.data(), 4), 4);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(ColorStreamsTest, BlackWhiteAgreesWithTheColorMapForEveryByte)
{
    for (const auto& palette : {std::vector<CRGBColor>{Black, White}, std::vector<CRGBColor>{White, Black}}) {
        auto map = MakeColorMap(palette, 2);
        auto source = MakeVectorStream(EveryByte());
        Qrn::CPtr<CColorMapToBW> stream(new CColorMapToBW(source.Get(), map.Get()));
        Bytes out(256);
        ASSERT_EQ(stream->Read(out.data(), 256), 256);
        for (int b = 0; b < 256; ++b) {
            // The map holds only black, white and black for missing entries, so the red byte alone
            // decides: 255 means white and 1, 0 means black and 0.
            EXPECT_EQ(out[size_t(b)], map->GetColor(b).red != 0 ? 1 : 0) << "byte " << b;
        }
        EXPECT_EQ(out[2], 0);  // past the stored colours: black
        EXPECT_EQ(out[255], 0);
    }
}

TEST_F(ColorStreamsTest, GrayIsDarknessOfTheRedByte)
{
    std::vector<CRGBColor> palette;
    // The three channels are equal because the gray stream's constructor refuses a map of real
    // colours, as PaletteStreamErrors checks with {1, 2, 3}.
    for (int i = 0; i < 256; ++i) palette.push_back(CRGBColor{uint8_t(i), uint8_t(i), uint8_t(i)});
    auto map = MakeColorMap(palette);
    auto source = MakeVectorStream(EveryByte());
    Qrn::CPtr<CColorMapToGray> stream(new CColorMapToGray(source.Get(), map.Get()));
    Bytes out(256);
    ASSERT_EQ(stream->Read(out.data(), 256), 256);
    // The gray output counts darkness, not brightness: index 10 has a red byte of 10 and gives
    // 245, black gives 255 and white gives 0.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(out[size_t(i)], 255 - i);
}

TEST_F(ColorStreamsTest, ShortGrayPaletteAgreesWithTheColorMapForEveryByte)
{
    std::vector<CRGBColor> palette;
    // Steps of 17 spread sixteen grays over the whole range, since 15 * 17 is 255. Index 3 is
    // stored as 51 and must come out as 204.
    for (int i = 0; i < 16; ++i) palette.push_back(CRGBColor{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)});
    auto map = MakeColorMap(palette, 16);
    auto source = MakeVectorStream(EveryByte());
    Qrn::CPtr<CColorMapToGray> stream(new CColorMapToGray(source.Get(), map.Get()));
    Bytes out(256);
    ASSERT_EQ(stream->Read(out.data(), 256), 256);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(out[size_t(b)], 255 - map->GetColor(b).red) << "byte " << b;
    EXPECT_EQ(out[16], 255);  // past the stored colours: black
}

TEST_F(ColorStreamsTest, RgbAgreesWithTheColorMapForEveryByte)
{
    // Only indices 0 to 2 have a colour while the limit admits all 256 bytes, so most of the
    // source exercises the black result for missing entries.
    auto map = MakeColorMap({{1, 2, 3}, {40, 50, 60}, {255, 0, 128}}, 256);
    auto source = MakeVectorStream(EveryByte());
    Qrn::CPtr<CColorMapToRGB> stream(new CColorMapToRGB(source.Get(), map.Get()));
    std::vector<CRGBColor> out(256);
    // Lengths given to the RGB stream count output bytes, three per pixel, while the source holds
    // one index byte per pixel: 256 indices make 768 bytes.
    ASSERT_EQ(stream->Read(out.data(), 3 * 256), 3 * 256);
    for (int b = 0; b < 256; ++b) EXPECT_TRUE(SameColor(out[size_t(b)], map->GetColor(b))) << "byte " << b;
    EXPECT_TRUE(SameColor(out[3], Black));
}

TEST_F(ColorStreamsTest, RgbReadsLargerThanTheScratchBlockAllocateNothing)
{
    auto map = MakeColorMap({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    Bytes indices(7000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 3);
    auto source = MakeVectorStream(indices);
    Qrn::CPtr<CColorMapToRGB> stream(new CColorMapToRGB(source.Get(), map.Get()));
    // Taken after construction, so whatever the stream allocates for itself is already in the
    // number and a later rise could only come from the reads. The vector made next is not counted,
    // or the comparisons below could not hold.
    const int64_t built = Qrn::GetLiveBlockCount();
    std::vector<CRGBColor> out(7000);
    // The source does not read in place: the indices pass through the stream's
    // scratch block in pieces, however large the read.
    EXPECT_EQ(stream->Read(out.data(), 3 * 1000), 3 * 1000);
    EXPECT_EQ(Qrn::GetLiveBlockCount(), built);
    // The pointer moves in pixels but the length is in bytes. The three reads take 1000, 2500 and
    // 3500 pixels and so use up exactly the 7000 indices.
    EXPECT_EQ(stream->Read(out.data() + 1000, 3 * 2500), 3 * 2500);
    EXPECT_EQ(Qrn::GetLiveBlockCount(), built);
    EXPECT_EQ(stream->Read(out.data() + 3500, 3 * 3500), 3 * 3500);
    EXPECT_EQ(Qrn::GetLiveBlockCount(), built);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(SameColor(out[i], map->GetColor(int32_t(i % 3)))) << "pixel " << i;
    }
}

// Past its first quarter million pixels the stream judges the page by a sample of
// its pairs of indices: a smooth page is looked up by pairs in a table of the
// stream's own, a page of noise, whose pairs would not stay in the cache, goes on
// pixel by pixel. The colours stay those of the map either way, whatever the length
// of each read.
TEST_F(ColorStreamsTest, RgbOfLargeImagesLooksUpPairsOfSmoothPagesWithTheSameColours)
{
    std::vector<CRGBColor> colors(256);
    // Blue is the index itself, so no two entries are equal and a lookup of the wrong index always
    // shows. Red wraps at 256: entry 40 has 280, stored as 24.
    for (int i = 0; i < 256; ++i) colors[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    auto map = MakeColorMap(colors);
    struct CPage {
        const char* name;
        bool smooth;
        // The number of live blocks the stream must have gained by the end of the page: one for
        // the pair table of the smooth page, none for noise.
        int64_t pairTables;
    };
    for (const CPage& page : {CPage{"noise", false, 0}, CPage{"smooth", true, 1}}) {
        SCOPED_TRACE(page.name);
        // 524301 pixels, about twice the quarter million after which the stream chooses. The count
        // is odd, so the page cannot be made up of whole pairs.
        Bytes indices((size_t(1) << 19) + 13);
        uint32_t state = 12345;
        for (size_t i = 0; i < indices.size(); ++i) {
            // The unsigned arithmetic wraps at 32 bits, so every run gets the same page. The
            // smooth ramp holds each value from 0 to 127 for 32 pixels, and the top two bits of
            // state add 0 to 3, which keeps its indices at 130 or less. The noise page takes a
            // whole byte of state.
            state = state * 1103515245u + 12345u;
            // Smooth: a ramp across rows of 4096 with a little noise.
            indices[i] = page.smooth ? uint8_t((i % 4096) / 32 + (state >> 30)) : uint8_t(state >> 16);
        }
        auto source = MakeVectorStream(indices);
        // Taken outside the inner scope, so the check after that scope shows that the stream gave
        // back everything it allocated, the pair table included.
        const int64_t before = Qrn::GetLiveBlockCount();
        {
            Qrn::CPtr<CColorMapToRGB> stream(new CColorMapToRGB(source.Get(), map.Get()));
            const int64_t built = Qrn::GetLiveBlockCount();
            std::vector<CRGBColor> out(indices.size());
            size_t done = 0;
            // The odd lengths make later reads start at odd and even pixels, so pairs cannot rely
            // on one alignment. The first three reads end at pixel 77783 and the fourth runs to
            // 327783, crossing the point of choice inside a single read.
            for (int32_t piece : {77777, 1, 5, 250000, 3, 300000}) {
                // The pieces add up to more than the page, so the last one is cut from 300000 to
                // the 196515 pixels that remain.
                const int32_t wanted = int32_t(std::min(size_t(piece), out.size() - done));
                ASSERT_EQ(stream->Read(out.data() + done, 3 * wanted), 3 * wanted);
                done += size_t(wanted);
            }
            ASSERT_EQ(done, out.size());
            // Checked while the stream is still alive, because it owns the pair table and frees it
            // when it goes.
            EXPECT_EQ(Qrn::GetLiveBlockCount(), built + page.pairTables);
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_TRUE(SameColor(out[i], colors[indices[i]])) << "pixel " << i;
            }
        }
        EXPECT_EQ(Qrn::GetLiveBlockCount(), before);
    }
}

// Reads of every short length, before the choice and after it either way: the
// colours of each pixel, and not a byte written past the last one.
TEST_F(ColorStreamsTest, RgbReadsOfEveryShortLengthStopAtTheirLastPixel)
{
    std::vector<CRGBColor> colors(256);
    for (int i = 0; i < 256; ++i) colors[size_t(i)] = {uint8_t(i + 1), uint8_t(254 - i), uint8_t(i * 5 + 3)};
    auto map = MakeColorMap(colors);
    const size_t chosen = (size_t(1) << 18) + 4096;  // past the threshold and the sample
    for (bool smooth : {false, true}) {
        // Each round of lengths 0 to 20 takes 210 pixels and there are two rounds, so the 840
        // pixels beyond the chosen point are more than enough and no read comes up short.
        Bytes indices(chosen + 40 * 21);
        uint32_t state = 99;
        for (size_t i = 0; i < indices.size(); ++i) {
            state = state * 1103515245u + 12345u;
            indices[i] = smooth ? uint8_t((i % 4096) / 32 + (state >> 30)) : uint8_t(state >> 16);
        }
        auto source = MakeVectorStream(indices);
        Qrn::CPtr<CColorMapToRGB> stream(new CColorMapToRGB(source.Get(), map.Get()));
        size_t at = 0;
        // The first round starts at pixel 0, before the stream has chosen. The second skips ahead
        // by reading 266240 pixels, so its short reads run with the choice made.
        for (size_t lead : {size_t(0), chosen}) {
            // The extra element keeps data() from being null when lead is 0. An empty vector may
            // return null there, and the stream raises an error for a null buffer.
            std::vector<CRGBColor> skipped(lead + 1);
            ASSERT_EQ(stream->Read(skipped.data(), int32_t(3 * lead)), int32_t(3 * lead));
            at += lead;
            for (int32_t count = 0; count <= 20; ++count) {
                SCOPED_TRACE(testing::Message() << (smooth ? "smooth" : "noise") << " at " << at << " count " << count);
                // The fill colour marks untouched pixels. No palette entry equals it: a blue of
                // 0xA5 belongs to index 164, whose green is 90. So out[count], the first pixel
                // past the read, shows any write that goes too far.
                std::vector<CRGBColor> out(size_t(count) + 2, CRGBColor{0xA5, 0xA5, 0xA5});
                ASSERT_EQ(stream->Read(out.data(), 3 * count), 3 * count);
                for (int32_t i = 0; i < count; ++i)
                    EXPECT_TRUE(SameColor(out[size_t(i)], colors[indices[at + size_t(i)]]));
                EXPECT_TRUE(SameColor(out[size_t(count)], CRGBColor{0xA5, 0xA5, 0xA5}));
                at += size_t(count);
            }
        }
    }
}

TEST_F(ColorStreamsTest, RgbFromAShortSourceAndSkip)
{
    auto map = MakeColorMap({Black, White, {9, 9, 9}});
    // The second argument ends the source after four of its five bytes. One index is skipped, so
    // the ten-pixel read finds only 1, 0 and 2 and returns nine bytes.
    auto source = MakeVectorStream({2, 1, 0, 2, 1}, 4, L"p.bmp");
    Qrn::CPtr<CColorMapToRGB> stream(new CColorMapToRGB(source.Get(), map.Get()));
    EXPECT_EQ(stream->Skip(3), 3);
    // Skip turns output bytes into source bytes before passing them on: three bytes of RGB are one
    // index.
    EXPECT_EQ(source->SkipRequests(), std::vector<int32_t>{1});
    std::vector<CRGBColor> out(10);
    EXPECT_EQ(stream->Read(out.data(), 30), 9);  // three indices were left
    EXPECT_TRUE(SameColor(out[0], White));
    EXPECT_TRUE(SameColor(out[2], {9, 9, 9}));
    // Skipping at the end of the source returns 0 and raises nothing, just as a short read returns
    // the bytes it got.
    EXPECT_EQ(stream->Skip(6), 0);
    stream->Reset();
    EXPECT_EQ(source->ResetCalls(), 1);
    EXPECT_EQ(stream->GetFileName(), L"p.bmp");
    EXPECT_EQ(map->GetRefCount(), 2);  // ours and the stream's
}

TEST_F(ColorStreamsTest, GrayAndBlackWhiteSkipAndDelegate)
{
    auto gray = MakeColorMap({Black, {128, 128, 128}, White});
    auto bw = MakeColorMap({Black, White});
    auto graySource = MakeVectorStream({0, 1, 2, 1}, -1, L"g.bmp");
    auto bwSource = MakeVectorStream({1, 0, 1}, -1, L"b.bmp");
    Qrn::CPtr<CColorMapToGray> grayStream(new CColorMapToGray(graySource.Get(), gray.Get()));
    Qrn::CPtr<CColorMapToBW> bwStream(new CColorMapToBW(bwSource.Get(), bw.Get()));
    // The tables are copies: neither stream keeps the colour map.
    EXPECT_EQ(gray->GetRefCount(), 1);
    EXPECT_EQ(bw->GetRefCount(), 1);
    EXPECT_EQ(grayStream->Skip(2), 2);
    Bytes out(4);
    EXPECT_EQ(grayStream->Read(out.data(), 4), 2);
    // Indices 2 and 1 are left after the skip. White gives 0 and the gray of 128 gives 255 - 128 =
    // 127. Only the two bytes that Read reported are compared.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), (Bytes{0, 127}));
    // One output byte is one index here, so no conversion is needed, and a skip past the end
    // returns the three bytes that were there.
    EXPECT_EQ(bwStream->Skip(5), 3);
    grayStream->Reset();
    bwStream->Reset();
    EXPECT_EQ(graySource->ResetCalls(), 1);
    EXPECT_EQ(bwSource->ResetCalls(), 1);
    EXPECT_EQ(grayStream->GetFileName(), L"g.bmp");
    EXPECT_EQ(bwStream->GetFileName(), L"b.bmp");
}

TEST_F(ColorStreamsTest, PaletteStreamErrors)
{
    auto source = MakeVectorStream({0, 1});
    // Entries whose channels differ: the RGB stream takes this map, while the gray and
    // black-and-white streams must refuse it.
    auto color = MakeColorMap({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    auto bw = MakeColorMap({Black, White});
    // Each check pins both the error source and its number. The RGB stream gives one number for
    // either missing argument; the other two give one for the source and another for the map, the
    // latter also when the map is not of their kind.
    EXPECT_TRUE(
        RaisesInternal([&] { CColorMapToRGB s(nullptr, color.Get()); }, Image::ToolsetErrorSource::CommonStreams, 541));
    EXPECT_TRUE(RaisesInternal([&] { CColorMapToRGB s(source.Get(), nullptr); },
                               Image::ToolsetErrorSource::CommonStreams, 541));
    EXPECT_TRUE(
        RaisesInternal([&] { CColorMapToGray s(nullptr, bw.Get()); }, Image::ToolsetErrorSource::CommonStreams, 622));
    EXPECT_TRUE(RaisesInternal([&] { CColorMapToGray s(source.Get(), nullptr); },
                               Image::ToolsetErrorSource::CommonStreams, 623));
    EXPECT_TRUE(RaisesInternal([&] { CColorMapToGray s(source.Get(), color.Get()); },
                               Image::ToolsetErrorSource::CommonStreams, 623));
    EXPECT_TRUE(
        RaisesInternal([&] { CColorMapToBW s(nullptr, bw.Get()); }, Image::ToolsetErrorSource::CommonStreams, 661));
    EXPECT_TRUE(
        RaisesInternal([&] { CColorMapToBW s(source.Get(), nullptr); }, Image::ToolsetErrorSource::CommonStreams, 662));
    EXPECT_TRUE(RaisesInternal([&] { CColorMapToBW s(source.Get(), color.Get()); },
                               Image::ToolsetErrorSource::CommonStreams, 662));
    // A constructor that raises must leave no reference behind. The count of 1 is the test's own
    // pointer, after several failed attempts with the same source and map.
    EXPECT_EQ(source->GetRefCount(), 1);
    EXPECT_EQ(color->GetRefCount(), 1);

    Qrn::CPtr<CColorMapToRGB> rgb(new CColorMapToRGB(source.Get(), color.Get()));
    // A map of black and white has equal channels, so the gray stream accepts it as well.
    Qrn::CPtr<CColorMapToGray> gray(new CColorMapToGray(source.Get(), bw.Get()));
    Qrn::CPtr<CColorMapToBW> blackWhite(new CColorMapToBW(source.Get(), bw.Get()));
    uint8_t out[12];
    EXPECT_TRUE(RaisesInternal([&] { rgb->Read(nullptr, 3); }, Image::ToolsetErrorSource::CommonStreams, 551));
    // The length -3 is a multiple of three, so it is the sign that is refused here and not the
    // pixel size. The next check uses 4, which is positive but not whole pixels, and gets a
    // different number.
    EXPECT_TRUE(RaisesInternal([&] { rgb->Read(out, -3); }, Image::ToolsetErrorSource::CommonStreams, 551));
    EXPECT_TRUE(RaisesInternal([&] { rgb->Read(out, 4); }, Image::ToolsetErrorSource::CommonStreams, 552));
    EXPECT_TRUE(RaisesInternal([&] { rgb->Skip(-3); }, Image::ToolsetErrorSource::CommonStreams, 567));
    EXPECT_TRUE(RaisesInternal([&] { rgb->Skip(5); }, Image::ToolsetErrorSource::CommonStreams, 568));
    EXPECT_TRUE(RaisesInternal([&] { gray->Read(nullptr, 1); }, Image::ToolsetErrorSource::CommonStreams, 639));
    EXPECT_TRUE(RaisesInternal([&] { gray->Read(out, -1); }, Image::ToolsetErrorSource::CommonStreams, 639));
    EXPECT_TRUE(RaisesInternal([&] { blackWhite->Read(nullptr, 1); }, Image::ToolsetErrorSource::CommonStreams, 677));
    EXPECT_TRUE(RaisesInternal([&] { blackWhite->Read(out, -1); }, Image::ToolsetErrorSource::CommonStreams, 677));
    // Bad arguments are refused before the source is touched, so none of the failed calls above
    // has moved its position.
    EXPECT_EQ(source->ReadCalls(), 0);
}

TEST_F(ColorStreamsTest, Mask16BitFields)
{
    auto mask = MakeColorMask(IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F);
    // Little-endian 5-5-5 pixels: white, pure blue, pure red, a mixed one.
    const Bytes pixels = {0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x7C, 0x21, 0x04};
    auto source = MakeVectorStream(pixels, -1, L"m.bmp");
    Qrn::CPtr<CColorMaskToRGB> stream(new CColorMaskToRGB(source.Get(), mask.Get()));
    // Measured after construction, so an equal count after the read shows that the read kept no
    // block.
    const int64_t built = Qrn::GetLiveBlockCount();
    std::vector<CRGBColor> out(4);
    // Eight source bytes are four 16-bit pixels and become twelve bytes of output.
    EXPECT_EQ(stream->Read(out.data(), 12), 12);
    EXPECT_EQ(Qrn::GetLiveBlockCount(), built);  // the temporary block went back
    EXPECT_TRUE(SameColor(out[0], White));
    EXPECT_TRUE(SameColor(out[1], {255, 0, 0}));
    EXPECT_TRUE(SameColor(out[2], {0, 0, 255}));
    std::vector<CRGBColor> direct(1);
    // The fourth pixel is 0x0421, with the value 1 in each five-bit field. How 1 widens to eight
    // bits is left to the mask: its own conversion of the two bytes at offset 6 is the expected
    // colour.
    mask->ConvertPixels16(pixels.data() + 6, direct.data(), 1);
    EXPECT_TRUE(SameColor(out[3], direct[0]));
    stream->Reset();
    EXPECT_EQ(stream->Skip(6), 6);  // two pixels: four source bytes
    EXPECT_EQ(source->SkipRequests(), std::vector<int32_t>{4});
    // After the reset and the skip two pixels remain, so twelve bytes are asked for and six come
    // back. The first of them is the red pixel, the third in the source.
    EXPECT_EQ(stream->Read(out.data(), 12), 6);
    EXPECT_TRUE(SameColor(out[0], {0, 0, 255}));
    EXPECT_EQ(stream->GetFileName(), L"m.bmp");
    // Unlike the gray and black-and-white streams, which copy their tables, this stream keeps a
    // reference to the mask while it lives.
    EXPECT_EQ(mask->GetRefCount(), 2);
}

TEST_F(ColorStreamsTest, Mask32BitFields)
{
    auto mask = MakeColorMask(IRGBColorMask::MK_32, 0x00FF0000, 0x0000FF00, 0x000000FF);
    Bytes pixels;
    for (int i = 0; i < 20; ++i) {
        // With these masks the bytes of a pixel lie in the order blue, green, red. The fourth
        // byte, 0xEE, is in no mask and must not reach the output.
        pixels.insert(pixels.end(), {uint8_t(i), uint8_t(i + 100), uint8_t(i + 200), 0xEE});
    }
    auto source = MakeVectorStream(pixels);
    Qrn::CPtr<CColorMaskToRGB> stream(new CColorMaskToRGB(source.Get(), mask.Get()));
    std::vector<CRGBColor> out(20);
    EXPECT_EQ(stream->Read(out.data(), 3), 3);  // one pixel: the block still holds eight
    // The second read goes on at pixel 1. Were source bytes lost between the two calls, the
    // colours from here on would be shifted.
    EXPECT_EQ(stream->Read(out.data() + 1, 3 * 19), 3 * 19);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(SameColor(out[size_t(i)], {uint8_t(i), uint8_t(i + 100), uint8_t(i + 200)}));
    uint8_t unused[3];
    EXPECT_EQ(stream->Read(unused, 0), 0);
    // At a clean end of the source Read returns 0. Only a source that stops inside a pixel is an
    // error, as MaskStreamErrors checks.
    EXPECT_EQ(stream->Read(unused, 3), 0);
}

TEST_F(ColorStreamsTest, MaskStreamErrors)
{
    auto mask = MakeColorMask(IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F);
    // No masks are set on this object, and the constructor refuses it with a number of its own,
    // apart from the one for a missing argument.
    auto unset = Qrn::CheckedCast<IRGBColorMask>(Qrn::DoCreateObject("Image.RgbColorMask"));
    // The second argument ends the source after three bytes, which is one and a half 16-bit
    // pixels.
    auto source = MakeVectorStream({1, 2, 3, 4, 5}, 3);
    EXPECT_TRUE(RaisesInternal([&] { CColorMaskToRGB s(nullptr, mask.Get()); },
                               Image::ToolsetErrorSource::CommonStreams, 1950));
    EXPECT_TRUE(RaisesInternal([&] { CColorMaskToRGB s(source.Get(), nullptr); },
                               Image::ToolsetErrorSource::CommonStreams, 1950));
    EXPECT_TRUE(RaisesInternal([&] { CColorMaskToRGB s(source.Get(), unset.Get()); },
                               Image::ToolsetErrorSource::CommonStreams, 1952));

    Qrn::CPtr<CColorMaskToRGB> stream(new CColorMaskToRGB(source.Get(), mask.Get()));
    uint8_t out[12];
    EXPECT_TRUE(RaisesInternal([&] { stream->Read(nullptr, 3); }, Image::ToolsetErrorSource::CommonStreams, 1962));
    EXPECT_TRUE(RaisesInternal([&] { stream->Read(out, -3); }, Image::ToolsetErrorSource::CommonStreams, 1962));
    EXPECT_TRUE(RaisesInternal([&] { stream->Read(out, 2); }, Image::ToolsetErrorSource::CommonStreams, 1963));
    EXPECT_TRUE(RaisesInternal([&] { stream->Skip(-3); }, Image::ToolsetErrorSource::CommonStreams, 1983));
    EXPECT_TRUE(RaisesInternal([&] { stream->Skip(1); }, Image::ToolsetErrorSource::CommonStreams, 1984));
    // Three bytes of 16-bit pixels: half a pixel at the end.
    const int64_t built = Qrn::GetLiveBlockCount();
    EXPECT_TRUE(RaisesInternal([&] { stream->Read(out, 6); }, Image::ToolsetErrorSource::CommonStreams, 1938));
    EXPECT_EQ(Qrn::GetLiveBlockCount(), built);  // the block went back on the way out
    // The failed read has already used up source bytes, so the stream goes back to the start
    // before the skip. Six output bytes need four source bytes, and again only three are there.
    stream->Reset();
    EXPECT_TRUE(RaisesInternal([&] { stream->Skip(6); }, Image::ToolsetErrorSource::CommonStreams, 2002));

    Qrn::CPtr<CSwitchingMask> switching(new CSwitchingMask());
    Qrn::CPtr<CColorMaskToRGB> changing(new CColorMaskToRGB(source.Get(), switching.Get()));
    // Changed only after the constructor has accepted MK_16. From here Read and Skip meet a kind
    // they cannot convert, and each raises its own number.
    switching->kind = IRGBColorMask::MK_None;
    EXPECT_TRUE(RaisesInternal([&] { changing->Read(out, 3); }, Image::ToolsetErrorSource::CommonStreams, 1976));
    EXPECT_TRUE(RaisesInternal([&] { changing->Skip(3); }, Image::ToolsetErrorSource::CommonStreams, 1996));
}

}  // namespace

namespace {

// The mask stream gives what the colour mask itself converts, for every kind of
// mask: whole bytes in any order (the byte shuffles), small fields (tables, and
// eight 16-bit pixels at a time), wide fields (computed), and enough 16-bit pixels
// with a wide field for the table of every pixel value.
TEST_F(ColorStreamsTest, MaskStreamMatchesTheColorMask)
{
    // The rows vary where the fields lie and how wide they are. In the third row red and green
    // share one byte, and two of the 16-bit rows have no blue field at all. Counts such as 1003,
    // which is 125 * 8 + 3, leave a remainder after groups of eight pixels.
    struct CCase {
        int32_t kind;
        uint32_t red, green, blue;
        int32_t pixels;
    } cases[] = {
        {IRGBColorMask::MK_32, 0x00FF0000, 0x0000FF00, 0x000000FF, 1003},
        {IRGBColorMask::MK_32, 0x000000FF, 0xFF000000, 0x0000FF00, 1003},
        {IRGBColorMask::MK_32, 0x000000FF, 0x000000FF, 0x00FF0000, 37},
        {IRGBColorMask::MK_32, 0x3FF00000, 0x000FFC00, 0x000003FF, 500},
        {IRGBColorMask::MK_32, 0xFFFF0000, 0x0000FFF0, 0x0000000F, 500},
        {IRGBColorMask::MK_16, 0xF800, 0x07E0, 0x001F, 1100000},
        {IRGBColorMask::MK_16, 0xFFE0, 0x001F, 0x0000, 1100000},
        {IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F, 700},
        {IRGBColorMask::MK_16, 0x00FF, 0xFF00, 0x0000, 300},
    };
    for (const CCase& c : cases) {
        auto mask = MakeColorMask(c.kind, c.red, c.green, c.blue);
        const int32_t bytesPerPixel = c.kind == IRGBColorMask::MK_16 ? 2 : 4;
        Bytes stored(size_t(c.pixels) * size_t(bytesPerPixel));
        uint32_t seed = 12345;
        for (uint8_t& b : stored) {
            // A fixed seed gives the same pixels on every run. The byte comes from the middle of
            // the word, because the low bits of such a generator repeat after a short period.
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        std::vector<CRGBColor> expected(size_t(c.pixels));
        if (bytesPerPixel == 2) {
            mask->ConvertPixels16(stored.data(), expected.data(), c.pixels);
        } else {
            mask->ConvertPixels32(stored.data(), expected.data(), c.pixels);
        }
        auto source = MakeVectorStream(stored);
        Qrn::CPtr<CColorMaskToRGB> stream(new CColorMaskToRGB(source.Get(), mask.Get()));
        // One pixel more than is read, filled with a marker, so that a vector loop writing past
        // the end is noticed.
        std::vector<CRGBColor> out(size_t(c.pixels) + 1, CRGBColor{1, 2, 3});
        ASSERT_EQ(stream->Read(out.data(), 3 * c.pixels), 3 * c.pixels);
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(SameColor(out[i], expected[i])) << "mask " << c.red << " pixel " << i;
        }
        EXPECT_TRUE(SameColor(out.back(), {1, 2, 3}));  // nothing written past the output
    }
}

}  // namespace

namespace {

// Packed 4-bit rows give the colours of their nibbles, high first, at every vector
// level this processor offers, whatever the width (around the eight stored bytes
// read at once and the 64 pixels of the vector loop, too) and however the reads and
// skips cut the rows; the nibble after an odd width's last pixel is not a pixel.
TEST_F(ColorStreamsTest, PackedFourBitRowsGiveTheColoursOfTheirNibbles)
{
    std::vector<CRGBColor> palette;
    // All sixteen entries differ in every channel, so nibbles taken in the wrong order give a
    // visibly wrong colour.
    for (int i = 0; i < 16; ++i) palette.push_back({uint8_t(i), uint8_t(100 + i), uint8_t(200 - i)});
    auto map = MakeColorMap(palette);
    for (int level = SL_Portable; level <= SupportedSimdLevel(); ++level) {
        // Declared inside the loop, so each cap is destroyed before the next level gets its own.
        const TestSupport::CSimdLevelCap cap{TSimdLevel(level)};
        for (int32_t width : {1, 2, 5, 8, 9, 16, 17, 18, 19, 35, 63, 64, 65, 129, 2001}) {
            for (int32_t piece : {1, 2, 3, 7, 64, 10000}) {
                SCOPED_TRACE(testing::Message() << "level " << level << " width " << width << " piece " << piece);
                // Each row starts on a new byte, with no further padding: a width of 5 takes 3
                // bytes, and the low nibble of the third belongs to no pixel.
                const int32_t height = 3, rowBytes = (width + 1) / 2;
                Bytes packed(size_t(rowBytes * height));
                for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 37 + 11);
                std::vector<CRGBColor> expected;
                for (int32_t y = 0; y < height; ++y) {
                    for (int32_t x = 0; x < width; ++x) {
                        // An even x takes the high nibble and an odd x the low one. With width 5,
                        // pixel 4 of row 1 lies in byte 3 + 2 = 5, which holds 196 or 0xC4, so its
                        // index is 12.
                        const uint8_t b = packed[size_t(y * rowBytes + x / 2)];
                        expected.push_back(palette[size_t(x % 2 ? b & 15 : b >> 4)]);
                    }
                }
                auto source = MakeVectorStream(packed);
                // The third argument is the row width in pixels. With it the stream reads two
                // indices from each source byte and drops the spare nibble of an odd row; the
                // streams built without it take one index per byte.
                Qrn::CPtr<CColorMapToRGB> stream(new CColorMapToRGB(source.Get(), map.Get(), width));
                // Pixel 0 is skipped, then everything read in pieces; after a reset the
                // whole again in one read.
                std::vector<CRGBColor> out(expected.size() + 1, CRGBColor{7, 7, 7});
                // Skipping a single pixel leaves the stream between the two nibbles of a byte, or
                // at the next row when the width is 1, so the reads start from an awkward
                // position.
                ASSERT_EQ(stream->Skip(3), 3);
                size_t at = 1;
                while (at < expected.size()) {
                    // The largest image has 3 * 2001 = 6003 pixels, so a piece of 10000 reads all
                    // that is left in one call.
                    const int32_t n = int32_t(std::min<size_t>(size_t(piece), expected.size() - at));
                    ASSERT_EQ(stream->Read(out.data() + at, 3 * n), 3 * n);
                    at += size_t(n);
                }
                EXPECT_EQ(stream->Read(out.data(), 3), 0);
                for (size_t i = 1; i < expected.size(); ++i)
                    ASSERT_TRUE(SameColor(out[i], expected[i])) << "pixel " << i;
                EXPECT_TRUE(SameColor(out.back(), {7, 7, 7}));
                // The reset must also forget the position within a byte and a row, or the full
                // read below would begin at the wrong nibble.
                stream->Reset();
                ASSERT_EQ(stream->Read(out.data(), 3 * int32_t(expected.size())), 3 * int32_t(expected.size()));
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_TRUE(SameColor(out[i], expected[i])) << "pixel " << i;
                EXPECT_TRUE(SameColor(out.back(), {7, 7, 7}));
            }
        }
    }
}

}  // namespace
