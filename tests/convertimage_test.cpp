// Tests of the host's thresholding of gray, RGB and RGBA images to black-and-white.
#include <gtest/gtest.h>

#include <vector>
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"
#include "support/imagekinds.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::CTestFetcher;
using TestSupport::GrayKind;
using TestSupport::GrayPixel;
using TestSupport::HostTest;
using TestSupport::SameStrokes;
using TestSupport::Services;

namespace {

// Each test hands the host a small source image with known pixels and checks which pixels of the
// converted image are black. The sources are black-and-white, gray, RGB, RGBA and lazily fetched
// gray, with values on both sides of the threshold. The converted rows are lists of strokes, which
// BlackPixels spreads into one flag per column for comparison with a table.
typedef HostTest ConvertImageTest;

// Strokes are half-open and a terminator ends the row: {2, 4}, {5, 7} at width 8 sets flags 2, 3,
// 5 and 6. The indexing is unchecked, so strokes must lie within the width.
std::vector<bool> BlackPixels(const CRleStroke* strokes, int32_t width)
{
    std::vector<bool> black(size_t(width), false);
    for (; !IsRleTerminator(*strokes); ++strokes) {
        for (int32_t x = strokes->start; x < strokes->end; ++x) black[size_t(x)] = true;
    }
    return black;
}

TEST_F(ConvertImageTest, BlackWhiteImageComesBackItself)
{
    CPtr<IImageInfo> info = CreateImageInfo(3, 3, 0, 0);
    CPtr<IImage> image = Services()->CreateEmptyRLEImage(info.Get());
    CPtr<IImage> converted = Services()->ConvertImage(image.Get(), IEO_Plain);
    EXPECT_EQ(image.Get(), converted.Get());
    // Two pointers hold the one object; a leaked reference would make this 3.
    EXPECT_EQ(2, image->GetRefCount());
}

TEST_F(ConvertImageTest, GrayIsBlackFromHalfDarkness)
{
    // Gray values count darkness, 0 being white; 127 and 128 are the last white and the first
    // black value.
    const uint8_t values[] = {0, 127, 128, 255, 1, 200, 129, 126};
    const bool black[] = {false, false, true, true, false, true, true, false};
    const int32_t width = 8;
    CPtr<IImageInfo> info = CreateImageInfo(width, 2, 0, 0);
    CPtr<IImage> gray = Services()->CreateEmptyGrayImage(info.Get(), Image::IEO_Plain);
    auto writer = Qrn::CheckedCast<IGrayImageWriter>(gray->GetImageWriter());
    CGrayColor* pixels = writer->BeginRow(1);
    for (int32_t x = 0; x < width; ++x) pixels[x].value = values[x];
    writer->EndRow(1);
    CPtr<IImage> converted = Services()->ConvertImage(gray.Get(), IEO_Plain);
    EXPECT_EQ(IT_BlackWhite, converted->GetImageType());
    EXPECT_EQ(info.Get(), converted->GetImageInfo().Get());
    auto reader = Qrn::CheckedCast<IRLEImageReader>(converted->GetImageReader());
    // Row 0 was never written, and an untouched gray row must give no strokes at all.
    EXPECT_TRUE(IsRleTerminator(reader->GetRow(0)[0]));
    EXPECT_EQ(std::vector<bool>(black, black + width), BlackPixels(reader->GetRow(1), width));
    // The flags can't show how a row is cut up; this also demands that neighbours such as columns
    // 2 and 3 form one stroke.
    EXPECT_TRUE(SameStrokes(reader->GetRow(1), {{2, 4}, {5, 7}, {RleTerminatorStart, RleTerminatorEnd}}));
}

TEST_F(ConvertImageTest, RgbIsBlackBelowHalfLuminance)
{
    // The expected luminance is (299 red + 587 green + 114 blue) / 1000, truncated, and black
    // below 128. Rounding to nearest would turn {127, 128, 128} white, as 127886 is closer to 128.
    struct {
        CRGBColor color;  // blue, green, red
        bool black;
    } cases[] = {
        {{0, 0, 0}, true},        {{255, 255, 255}, false}, {{127, 127, 127}, true},
        {{128, 128, 128}, false}, {{127, 128, 128}, true},  // 127886 / 1000 = 127
        {{255, 0, 0}, true},      {{0, 255, 0}, false},     {{0, 0, 255}, true},
        {{0, 218, 0}, true},      {{0, 219, 0}, false},  // 127966 and 128553
    };
    // The table sets the width, so column x of the single row answers cases[x].
    const int32_t width = int32_t(sizeof(cases) / sizeof(cases[0]));
    CPtr<IImageInfo> info = CreateImageInfo(width, 1, 0, 0);
    CPtr<IImage> rgb = Services()->CreateEmptyRGBImage(info.Get(), Image::IEO_Plain);
    auto writer = Qrn::CheckedCast<IRGBImageWriter>(rgb->GetImageWriter());
    CRGBColor* pixels = writer->BeginRow(0);
    for (int32_t x = 0; x < width; ++x) pixels[x] = cases[x].color;
    writer->EndRow(0);
    CPtr<IImage> converted = Services()->ConvertImage(rgb.Get(), IEO_Plain);
    auto reader = Qrn::CheckedCast<IRLEImageReader>(converted->GetImageReader());
    std::vector<bool> black = BlackPixels(reader->GetRow(0), width);
    for (int32_t x = 0; x < width; ++x) EXPECT_EQ(cases[x].black, black[size_t(x)]) << x;
}

// An RGBA pixel is thresholded as it shows over white: each colour c of alpha a
// becomes round((c a + 255 (255 - a)) / 255).
TEST_F(ConvertImageTest, RgbaIsThresholdedOverWhite)
{
    // If alpha were ignored, {0, 0, 0, 0} and {10, 10, 10, 1} would come out black; over white
    // they become 255 and (10 + 255 * 254 + 127) / 255 = 254.
    struct {
        CRGBAColor color;  // blue, green, red, alpha
        bool black;
    } cases[] = {
        {{0, 0, 0, 255}, true},        {{0, 0, 0, 0}, false},
        {{0, 0, 0, 128}, true},   // 127 over white: (255 * 127 + 127) / 255 = 127
        {{0, 0, 0, 127}, false},  // 128
        {{255, 255, 255, 255}, false}, {{127, 127, 127, 255}, true},
        {{128, 128, 128, 255}, false}, {{10, 10, 10, 1}, false},
    };
    const int32_t width = int32_t(sizeof(cases) / sizeof(cases[0]));
    CPtr<IImageInfo> info = CreateImageInfo(width, 1, 0, 0);
    CPtr<IImage> rgba = TestSupport::AlphaServices()->CreateEmptyRGBAImage(info.Get(), Image::IEO_Plain);
    auto writer = Qrn::CheckedCast<IRGBAImageWriter>(rgba->GetImageWriter());
    CRGBAColor* pixels = writer->BeginRow(0);
    for (int32_t x = 0; x < width; ++x) pixels[x] = cases[x].color;
    writer->EndRow(0);
    CPtr<IImage> converted = Services()->ConvertImage(rgba.Get(), IEO_Plain);
    EXPECT_EQ(IT_BlackWhite, converted->GetImageType());
    auto reader = Qrn::CheckedCast<IRLEImageReader>(converted->GetImageReader());
    std::vector<bool> black = BlackPixels(reader->GetRow(0), width);
    for (int32_t x = 0; x < width; ++x) EXPECT_EQ(cases[x].black, black[size_t(x)]) << x;
}

TEST_F(ConvertImageTest, LazySourceRowsArePulledWhileConverting)
{
    SetImageLoadingPolicy(ILP_Lazy);
    CPtr<IImageInfo> info = CreateImageInfo(4, 3, 0, 0);
    CPtr<CTestFetcher<GrayKind>> fetcher(new CTestFetcher<GrayKind>(4, 3));
    CPtr<IImage> gray = Services()->CreateGrayImage(info.Get(), fetcher.Get());
    CPtr<IImage> converted = Services()->ConvertImage(gray.Get(), IEO_Plain);
    // Each source row is fetched exactly once, from the top down. The check comes before the
    // result is read, so the conversion can't leave rows to be pulled later.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), fetcher->calls);
    auto reader = Qrn::CheckedCast<IRLEImageReader>(converted->GetImageReader());
    for (int32_t row = 0; row < 3; ++row) {
        std::vector<bool> black = BlackPixels(reader->GetRow(row), 4);
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(GrayPixel(x, row) >= 128, black[size_t(x)]);
    }
}

}  // namespace
