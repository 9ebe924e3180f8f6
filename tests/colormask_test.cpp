// Tests of the host's bit masks: every 16-bit pixel, every 32-bit field value,
// rounding to the nearest level, and the masks kept.
#include <gtest/gtest.h>

#include <cmath>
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

typedef HostTest ColorMaskTest;

CPtr<IRGBColorMask> NewColorMask()
{
    return Qrn::CheckedCast<IRGBColorMask>(Qrn::DoCreateObject("Image.RgbColorMask"));
}

// The field value scaled to 0..255, rounded to nearest (the field's maximum is
// odd, so there are no halves).
uint8_t Expected(uint32_t pixel, uint32_t mask)
{
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    double max = double(mask >> shift);
    double v = double((pixel & mask) >> shift);
    return uint8_t(std::lround(v * 255.0 / max));
}

struct CMaskCase {
    const char* what;
    int32_t kind;
    uint32_t red, green, blue;
};

void ExpectConverted(IRGBColorMask* mask, const CMaskCase& c, const std::vector<uint32_t>& pixels)
{
    const size_t bytes = c.kind == IRGBColorMask::MK_16 ? 2 : 4;
    // One byte of offset: the pixels need not be aligned.
    std::vector<uint8_t> data(1 + pixels.size() * bytes);
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (size_t b = 0; b < bytes; ++b) data[1 + i * bytes + b] = uint8_t(pixels[i] >> (8 * b));
    }
    std::vector<CRGBColor> out(pixels.size());
    if (bytes == 2) {
        mask->ConvertPixels16(data.data() + 1, out.data(), int32_t(pixels.size()));
    } else {
        mask->ConvertPixels32(data.data() + 1, out.data(), int32_t(pixels.size()));
    }
    int failures = 0;
    for (size_t i = 0; i < pixels.size() && failures < 5; ++i) {
        bool ok = out[i].red == Expected(pixels[i], c.red) && out[i].green == Expected(pixels[i], c.green) &&
                  out[i].blue == Expected(pixels[i], c.blue);
        if (!ok) {
            ++failures;
            ADD_FAILURE() << c.what << ": pixel " << std::hex << pixels[i] << " gave " << int(out[i].red) << ","
                          << int(out[i].green) << "," << int(out[i].blue);
        }
    }
}

TEST_F(ColorMaskTest, SixteenBitMasksConvertEveryPixel)
{
    const CMaskCase cases[] = {
        {"5-5-5", IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F},
        {"5-6-5", IRGBColorMask::MK_16, 0xF800, 0x07E0, 0x001F},
        {"3-10-3", IRGBColorMask::MK_16, 0xE000, 0x1FF8, 0x0007},
        {"no blue", IRGBColorMask::MK_16, 0xF800, 0x07E0, 0},
        {"whole bytes, shared", IRGBColorMask::MK_16, 0xFF00, 0x00FF, 0xFF00},
        {"a whole byte beyond 16 bits", IRGBColorMask::MK_16, 0xFF00, 0x00FF, 0xFF0000},
    };
    std::vector<uint32_t> all(65536);
    for (uint32_t p = 0; p < 65536; ++p) all[p] = p;
    for (const CMaskCase& c : cases) {
        CPtr<IRGBColorMask> mask = NewColorMask();
        mask->SetMasks(c.kind, c.red, c.green, c.blue);
        EXPECT_EQ(IRGBColorMask::MK_16, mask->GetMaskKind());
        ExpectConverted(mask.Get(), c, all);
    }
}

TEST_F(ColorMaskTest, ThirtyTwoBitMasksConvertEveryFieldValue)
{
    const CMaskCase cases[] = {
        {"8-8-8", IRGBColorMask::MK_32, 0xFF0000, 0xFF00, 0xFF},
        {"8-8-8 in other bytes", IRGBColorMask::MK_32, 0xFF, 0xFF000000, 0xFF0000},
        {"10-10-10", IRGBColorMask::MK_32, 0x3FF00000, 0x000FFC00, 0x000003FF},
        {"5-6-5 in 32", IRGBColorMask::MK_32, 0xF800, 0x07E0, 0x001F},
        {"wide red", IRGBColorMask::MK_32, 0xFFFFF000, 0x00000F00, 0},
        {"all red", IRGBColorMask::MK_32, 0xFFFFFFFF, 0, 0},
    };
    for (const CMaskCase& c : cases) {
        CPtr<IRGBColorMask> mask = NewColorMask();
        mask->SetMasks(c.kind, c.red, c.green, c.blue);
        std::vector<uint32_t> pixels;
        // Every value of each field up to 12 bits, the other bits set in a pattern;
        // wider fields at their ends, middle and a spread of values.
        for (uint32_t field : {c.red, c.green, c.blue}) {
            if (field == 0) continue;
            int shift = 0;
            while (((field >> shift) & 1) == 0) ++shift;
            uint64_t max = field >> shift;
            uint64_t step = max < 4096 ? 1 : max / 4093;
            for (uint64_t v = 0; v <= max; v += step) {
                pixels.push_back((uint32_t(v << shift) & field) | (0xA5C3E1F7u & ~field));
            }
            pixels.push_back(field);
            pixels.push_back(uint32_t((max / 2 + 1) << shift));
        }
        ExpectConverted(mask.Get(), c, pixels);
    }
}

TEST_F(ColorMaskTest, RoundsToTheNearestLevel)
{
    CPtr<IRGBColorMask> mask = NewColorMask();
    mask->SetMasks(IRGBColorMask::MK_32, 0xFFFFFFFF, 0x001F, 0x07E0);
    struct {
        uint32_t pixel;
        uint8_t red, green, blue;
    } cases[] = {
        {0xFFFFFFFF, 255, 255, 255}, {0x80000000, 128, 0, 0},  // 2^31 * 255 / (2^32 - 1) = 127.50000003
        {0x7FFFFFFF, 127, 255, 255}, {0x00000001, 0, 8, 0},    // 5 bits: 1 is 8.2, 16 is 131.6
        {0x00000010, 0, 132, 0},     {0x00000020, 0, 0, 4},    // 6 bits: 1 is 4.05, 32 is 129.52
        {0x00000400, 0, 0, 130},
    };
    for (const auto& c : cases) {
        const uint8_t bytes[4] = {uint8_t(c.pixel), uint8_t(c.pixel >> 8), uint8_t(c.pixel >> 16),
                                  uint8_t(c.pixel >> 24)};
        CRGBColor out{};
        mask->ConvertPixels32(bytes, &out, 1);
        EXPECT_EQ(c.red, out.red) << std::hex << c.pixel;
        EXPECT_EQ(c.green, out.green) << std::hex << c.pixel;
        EXPECT_EQ(c.blue, out.blue) << std::hex << c.pixel;
    }
}

TEST_F(ColorMaskTest, StartsUnsetAndKeepsTheMasksGiven)
{
    CPtr<IRGBColorMask> mask = NewColorMask();
    EXPECT_EQ(IRGBColorMask::MK_None, mask->GetMaskKind());
    const uint8_t pixel[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    CRGBColor out{1, 2, 3};
    mask->ConvertPixels32(pixel, &out, 1);
    EXPECT_EQ(0, out.red + out.green + out.blue);
    mask->SetMasks(IRGBColorMask::MK_32, 0, 0, 0);
    mask->ConvertPixels32(pixel, &out, 1);
    EXPECT_EQ(0, out.red + out.green + out.blue);
    mask->SetMasks(IRGBColorMask::MK_32, 0xFF0000, 0xFF00, 0xFF);
    uint32_t red = 0, green = 0, blue = 0;
    mask->GetMasks(red, green, blue);
    EXPECT_EQ(0xFF0000u, red);
    EXPECT_EQ(0xFF00u, green);
    EXPECT_EQ(0xFFu, blue);
    EXPECT_EQ(IRGBColorMask::MK_32, mask->GetMaskKind());
    ExpectInternalError([&] { mask->SetMasks(3, 1, 2, 4); }, Image::HostErrorSource::ColorMask, 30);
}

}  // namespace
