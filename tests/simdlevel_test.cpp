// The bit-mask conversions at every vector level this processor offers, capped
// down to each in turn: whole-byte shuffles of 32-bit pixels and field scaling of
// 16-bit pixels, on rows of every awkward width, against the portable level and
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
};

Bytes Convert(const CMaskCase& c, const Bytes& stored, int32_t width)
{
    auto mask = Qrn::CheckedCast<IRGBColorMask>(Qrn::DoCreateObject("Image.RgbColorMask"));
    mask->SetMasks(c.kind, c.red, c.green, c.blue);
    auto source = MakeVectorStream(stored);
    Qrn::CPtr<CColorMaskToRGB> stream(new CColorMaskToRGB(source.Get(), mask.Get()));
    // Guard bytes past the row catch a vector store that reaches too far.
    Bytes out(3 * size_t(width) + 64, 0xA5);
    EXPECT_EQ(stream->Read(out.data(), 3 * width), 3 * width);
    return out;
}

TEST(SimdLevel, EveryLevelConvertsLikeThePortableLoopAndTheFieldRule)
{
    const CMaskCase masks[] = {
        {IRGBColorMask::MK_32, 0x00FF0000, 0x0000FF00, 0x000000FF},  // plain 32-bit
        {IRGBColorMask::MK_32, 0x000000FF, 0xFF000000, 0x0000FF00},  // bytes in another order
        {IRGBColorMask::MK_32, 0x000000FF, 0x000000FF, 0x00FF0000},  // one byte twice
        {IRGBColorMask::MK_16, 0x7C00, 0x03E0, 0x001F},              // 5-5-5, its own AVX2 loop
        {IRGBColorMask::MK_16, 0xF800, 0x07E0, 0x001F},              // 5-6-5, its own AVX2 loop
        {IRGBColorMask::MK_16, 0x001F, 0x07E0, 0xF800},              // 5-6-5 reversed: the general loop
        {IRGBColorMask::MK_16, 0x0F00, 0x00F0, 0x000E},              // 4-4-3 with a gap
        {IRGBColorMask::MK_16, 0x00FF, 0x00FF, 0xFF00},              // whole bytes of 16-bit pixels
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
            Bytes expected(3 * size_t(width) + 64, 0xA5);
            for (int32_t i = 0; i < width; ++i) {
                uint32_t pixel = 0;
                for (int32_t k = 0; k < bytesPerPixel; ++k)
                    pixel |= uint32_t(stored[size_t(i * bytesPerPixel + k)]) << (8 * k);
                expected[3 * size_t(i)] = FieldByRule(pixel, c.blue);
                expected[3 * size_t(i) + 1] = FieldByRule(pixel, c.green);
                expected[3 * size_t(i) + 2] = FieldByRule(pixel, c.red);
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

}  // namespace
