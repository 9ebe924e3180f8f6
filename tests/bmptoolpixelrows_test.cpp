// bmptool's rows of black-and-white images, packed and as darkness: taken from the
// host's packed rows where the image offers them, from its strokes where it does
// not, the same bytes either way.
#include <gtest/gtest.h>

#include <vector>
#include "support/strokeonly.h"
#include "support/writingsupport.h"
#include "tools/bmptool/kindconversion.h"
#include "tools/bmptool/pixelrows.h"

namespace {

TEST(BmpToolPixelRows, PackedRowsAndDrawnStrokesAreTheSameBytes)
{
    // Width 10: the second byte holds two pixels; 1 is black.
    const TestSupport::Pixels rows = {
        {1, 0, 0, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const std::vector<std::vector<uint8_t>> expected = {{0x81, 0xC0}, {0x00, 0x40}, {0x00, 0x00}};
    Qrn::CPtr<Image::IImage> image = TestSupport::MakeBlackWhiteImage(rows, 10);
    Qrn::CPtr<Image::IImage> strokesOnly(new TestSupport::CStrokeOnlyImage(image.Get()));
    for (Image::IImage* source : {image.Get(), strokesOnly.Get()}) {
        BmpTool::CPackedRows bits(source);
        // Rows in any order, each valid until the next is asked for.
        for (int32_t y : {2, 0, 1, 0}) {
            const uint8_t* row = bits.Row(y);
            EXPECT_EQ(expected[size_t(y)], std::vector<uint8_t>(row, row + 2)) << y;
        }
    }
}

TEST(BmpToolPixelRows, DarknessIsTheSameFromPackedRowsAndFromStrokes)
{
    // Width 9: the last pixel alone in the second byte.
    const TestSupport::Pixels rows = {{1, 0, 0, 1, 1, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const std::vector<std::vector<uint8_t>> expected = {{255, 0, 0, 255, 255, 0, 0, 0, 255},
                                                        {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    Qrn::CPtr<Image::IImage> image = TestSupport::MakeBlackWhiteImage(rows, 9);
    Qrn::CPtr<Image::IImage> strokesOnly(new TestSupport::CStrokeOnlyImage(image.Get()));
    for (Image::IImage* source : {image.Get(), strokesOnly.Get()}) {
        BmpTool::CDarknessRows darkness(source);
        for (int32_t y : {1, 0}) {
            const uint8_t* row = darkness.Row(y);
            EXPECT_EQ(expected[size_t(y)], std::vector<uint8_t>(row, row + 9)) << y;
        }
    }
}

}  // namespace
