// Tests of the host's palettes: colours beyond the count, refused indices, gray and
// black-and-white palettes.
#include <gtest/gtest.h>

#include <vector>
#include "image/errorsources.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::ExpectInternalError;
using TestSupport::HostTest;

namespace {

typedef HostTest ColorMapTest;

CPtr<IRGBColorMap> NewColorMap(const std::vector<CRGBColor>& colors)
{
    CPtr<IRGBColorMap> map = Qrn::CheckedCast<IRGBColorMap>(Qrn::DoCreateObject("Image.RgbColorMap"));
    map->SetColorCount(int32_t(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i) map->SetColor(int32_t(i), colors[i]);
    return map;
}

TEST_F(ColorMapTest, ColoursBeyondTheCountReadAsBlack)
{
    CPtr<IRGBColorMap> map = NewColorMap({{1, 2, 3}, {4, 5, 6}});
    map->SetIndexLimit(256);
    EXPECT_EQ(256, map->GetIndexLimit());
    EXPECT_EQ(2, map->GetColorCount());
    struct {
        int32_t index;
        CRGBColor expected;
    } cases[] = {{0, {1, 2, 3}}, {1, {4, 5, 6}}, {2, {0, 0, 0}}, {255, {0, 0, 0}}, {70000, {0, 0, 0}}, {-1, {0, 0, 0}}};
    for (const auto& c : cases) {
        CRGBColor got = map->GetColor(c.index);
        EXPECT_EQ(c.expected.blue, got.blue) << c.index;
        EXPECT_EQ(c.expected.green, got.green) << c.index;
        EXPECT_EQ(c.expected.red, got.red) << c.index;
    }
    // Growing adds black colours; shrinking forgets colours.
    map->SetColorCount(3);
    EXPECT_EQ(0, map->GetColor(2).red);
    map->SetColorCount(1);
    EXPECT_EQ(0, map->GetColor(1).red);
    map->SetColorCount(65536);
    EXPECT_EQ(65536, map->GetColorCount());
}

TEST_F(ColorMapTest, RefusesIndicesWithoutAColourAndCountsOutOfRange)
{
    CPtr<IRGBColorMap> map = NewColorMap({{0, 0, 0}});
    ExpectInternalError([&] { map->SetColor(1, {1, 1, 1}); }, Image::HostErrorSource::ColorMap, 21);
    ExpectInternalError([&] { map->SetColor(-1, {1, 1, 1}); }, Image::HostErrorSource::ColorMap, 21);
    ExpectInternalError([&] { map->SetColorCount(65537); }, Image::HostErrorSource::ColorMap, 20);
    ExpectInternalError([&] { map->SetColorCount(-1); }, Image::HostErrorSource::ColorMap, 20);
    ExpectInternalError([&] { map->SetIndexLimit(-1); }, Image::HostErrorSource::ColorMap, 22);
}

TEST_F(ColorMapTest, GrayAndBlackWhitePalettes)
{
    const CRGBColor black{0, 0, 0};
    const CRGBColor white{255, 255, 255};
    struct {
        const char* what;
        std::vector<CRGBColor> colors;
        bool gray;
        bool blackWhite;
    } cases[] = {
        {"empty", {}, false, false},
        {"one gray", {{9, 9, 9}}, true, false},
        {"black, white", {black, white}, true, true},
        {"white, black", {white, black}, true, true},
        {"black, black", {black, black}, true, false},
        {"white, white", {white, white}, true, false},
        {"black, near white", {black, {255, 255, 254}}, false, false},
        {"black, white, black", {black, white, black}, true, false},
        {"blue differs", {{1, 2, 2}}, false, false},
        {"red differs", {{2, 2, 1}}, false, false},
        {"ramp", {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}, true, false},
    };
    for (const auto& c : cases) {
        CPtr<IRGBColorMap> map = NewColorMap(c.colors);
        EXPECT_EQ(c.gray, map->IsGrayPalette()) << c.what;
        EXPECT_EQ(c.blackWhite, map->IsBlackWhitePalette()) << c.what;
    }
}

}  // namespace
