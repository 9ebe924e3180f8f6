// The bit-mask conversions at every vector level this processor offers, capped
// down to each in turn: whole-byte shuffles of 32-bit pixels and field scaling of
// 16-bit pixels, with and without an alpha mask, on rows of every awkward width, against the portable level and
// against the field rule worked out here pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/colormap.h"
#include "quarn/factory.h"
#include "pixelkernels.h"
#include "support/simdlevelcap.h"
#include "support/teststreams.h"
#include "toolset/colormasktorgb.h"

using namespace Image;
using TestSupport::CSimdLevelCap;
using TestSupport::MakeVectorStream;

namespace {

typedef std::vector<uint8_t> Bytes;

// One field of the rule: (pixel & mask) >> shift, scaled to 0..255 with rounding;
// an empty mask gives 0.
uint8_t FieldByRule(uint32_t pixel, uint32_t mask)
{
    if (mask == 0) return 0;
    uint32_t shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const uint64_t max = mask >> shift;
    const uint64_t v = (pixel & mask) >> shift;
    return uint8_t((v * 255 + max / 2) / max);
}

struct CMaskCase {
    int32_t kind;
    uint32_t red, green, blue;
    uint32_t alpha;  // 0: RGB output, else RGBA
};

Bytes Convert(const CMaskCase& c, const Bytes& stored, int32_t width)
{
    auto mask = Qrn::CheckedCast<IRGBColorMask>(Qrn::DoCreateObject("Image.RgbColorMask"));
    mask->SetMasks(c.kind, c.red, c.green, c.blue);
    auto source = MakeVectorStream(stored);
    Qrn::CPtr<CColorMaskToRGB> stream(new CColorMaskToRGB(source.Get(), mask.Get(), c.alpha));
    // Guard bytes past the row catch a vector store that reaches too far.
    const int32_t outBytes = c.alpha ? 4 : 3;
    Bytes out(size_t(outBytes) * size_t(width) + 64, 0xA5);
    EXPECT_EQ(stream->Read(out.data(), outBytes * width), outBytes * width);
    return out;
}

TEST(SimdLevel, EveryLevelConvertsLikeThePortableLoopAndTheFieldRule)
{
    const CMaskCase masks[] = {
        {IRGBColorMask::MK_32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},  // plain 32-bit
        {IRGBColorMask::MK_32, 0x000000FF, 0xFF000000, 0x0000FF00, 0},  // bytes in another order
        {IRGBColorMask::MK_32, 0x000000FF, 0x000000FF, 0x00FF0000, 0},  // one byte twice
        {IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F, 0},              // 5-5-5, its own AVX2 loop
        {IRGBColorMask::MK_16, 0xF800, 0x07E0, 0x001F, 0},              // 5-6-5, its own AVX2 loop
        {IRGBColorMask::MK_16, 0x001F, 0x07E0, 0xF800, 0},              // 5-6-5 reversed: the general loop
        {IRGBColorMask::MK_16, 0x0F00, 0x00F0, 0x000E, 0},              // 4-4-3 with a gap
        {IRGBColorMask::MK_16, 0x00FF, 0x00FF, 0xFF00, 0},              // whole bytes of 16-bit pixels
        // With alpha: BGRA as the host holds it, bytes in another order, 10-10-10-2,
        // 16-bit 4-4-4-4 and 5-5-5-1.
        {IRGBColorMask::MK_32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        {IRGBColorMask::MK_32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
        {IRGBColorMask::MK_32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
        {IRGBColorMask::MK_16, 0x0F00, 0x00F0, 0x000F, 0xF000},
        {IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    };
    std::vector<int32_t> widths;
    for (int32_t w = 0; w <= 40; ++w) widths.push_back(w);
    for (int32_t w : {47, 48, 49, 63, 64, 65, 1000, 4099}) widths.push_back(w);

    const TSimdLevel top = SupportedSimdLevel();
    for (const CMaskCase& c : masks) {
        const int32_t bytesPerPixel = c.kind == IRGBColorMask::MK_16 ? 2 : 4;
        for (int32_t width : widths) {
            Bytes stored(size_t(width) * size_t(bytesPerPixel));
            uint32_t seed = uint32_t(width) * 2654435761u + c.red;
            for (uint8_t& b : stored) {
                seed = seed * 1103515245u + 12345u;
                b = uint8_t(seed >> 16);
            }
            const size_t outBytes = c.alpha ? 4 : 3;
            Bytes expected(outBytes * size_t(width) + 64, 0xA5);
            for (int32_t i = 0; i < width; ++i) {
                uint32_t pixel = 0;
                for (int32_t k = 0; k < bytesPerPixel; ++k)
                    pixel |= uint32_t(stored[size_t(i * bytesPerPixel + k)]) << (8 * k);
                expected[outBytes * size_t(i)] = FieldByRule(pixel, c.blue);
                expected[outBytes * size_t(i) + 1] = FieldByRule(pixel, c.green);
                expected[outBytes * size_t(i) + 2] = FieldByRule(pixel, c.red);
                if (c.alpha) expected[outBytes * size_t(i) + 3] = FieldByRule(pixel, c.alpha);
            }
            Bytes portable;
            for (int level = SL_Portable; level <= top; ++level) {
                const CSimdLevelCap cap{TSimdLevel(level)};
                ASSERT_EQ(SimdLevel(), level);
                const Bytes out = Convert(c, stored, width);
                if (level == SL_Portable) portable = out;
                EXPECT_EQ(out, portable) << "mask " << c.red << " width " << width << " level " << level;
                EXPECT_EQ(out, expected) << "mask " << c.red << " width " << width << " level " << level;
            }
        }
    }
    EXPECT_EQ(SimdLevel(), top);  // the cap lifted
}

// Past a megapixel, 16-bit pixels go through a table of every pixel value; its
// colours, and its alpha, follow the same rule.
TEST(SimdLevel, SixteenBitPixelsPastAMegapixelTakeTheRuleThroughTheTable)
{
    const CMaskCase masks[] = {
        {IRGBColorMask::MK_16, 0x0F00, 0x00F0, 0x000E, 0},
        {IRGBColorMask::MK_16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    };
    const int32_t width = (1 << 20) + 4099;
    Bytes stored(size_t(width) * 2);
    uint32_t seed = 12345;
    for (uint8_t& b : stored) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (const CMaskCase& c : masks) {
        const size_t outBytes = c.alpha ? 4 : 3;
        const Bytes out = Convert(c, stored, width);
        int32_t wrong = 0;
        for (int32_t i = 0; i < width; ++i) {
            const uint32_t pixel = uint32_t(stored[2 * size_t(i)]) | uint32_t(stored[2 * size_t(i) + 1]) << 8;
            const uint8_t* got = &out[outBytes * size_t(i)];
            const bool same = got[0] == FieldByRule(pixel, c.blue) && got[1] == FieldByRule(pixel, c.green) &&
                              got[2] == FieldByRule(pixel, c.red) &&
                              (!c.alpha || got[3] == FieldByRule(pixel, c.alpha));
            wrong += same ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << "alpha mask " << c.alpha;
        EXPECT_EQ(out[outBytes * size_t(width)], 0xA5);
    }
}

}  // namespace
